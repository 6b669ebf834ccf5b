#pragma once
// Owning pointers for GLib allocations and GObjects.

#include <glib-object.h>

#include <memory>

namespace qb {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e != nullptr) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GListFreeFull {
  void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};
// A list of g_free'd strings, as file choosers return them.
using GStringListPtr = std::unique_ptr<GSList, GListFreeFull>;

// Takes an extra reference: for borrowed objects that must stay alive with the owner.
template <class T>
GObjectPtr<T> retain(T* object) {
  if (object != nullptr) g_object_ref(object);
  return GObjectPtr<T>(object);
}

}  // namespace qb
