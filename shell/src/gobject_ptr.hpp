/*
 * Ties GLib objects, strings and errors to std::unique_ptr, so leaving a scope drops one reference
 * or frees the memory. A GObjectPtr takes over an existing reference and never adds one.
 */
#pragma once
// Owning pointers for GLib and GObject handles.

#include <glib-object.h>

#include <memory>

namespace qb {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace qb
