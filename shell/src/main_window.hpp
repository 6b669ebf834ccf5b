#pragma once
// The application's one window, holding the web view.

#include <gtk/gtk.h>

namespace qb {

// A hidden window of `app` with the product's title, size, limits, background and icon, with
// `content` inside. The application owns it; it is destroyed when closed.
GtkWindow* create_main_window(GtkApplication* app, GtkWidget* content);

}  // namespace qb
