#pragma once
// Handing work to a GLib main loop from any thread.

#include <glib.h>

#include <functional>
#include <utility>

namespace qb {

// Runs `task` once, later, on `context` (nullptr: the default main context). The closure is
// freed whether it ran or was dropped with its source, as when the loop ends first.
inline void post_to(GMainContext* context, std::function<void()> task) {
  using Task = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer p) -> gboolean {
        (*static_cast<Task*>(p))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), +[](gpointer p) { delete static_cast<Task*>(p); });
  g_source_attach(source, context);
  g_source_unref(source);
}

inline void post_to_main(std::function<void()> task) { post_to(nullptr, std::move(task)); }

}  // namespace qb
