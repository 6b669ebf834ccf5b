/*
 * Builds the application window around a content widget. Title, icon, size limits and background
 * are set first, the content goes in last, and the window is returned without being shown.
 */
#include "main_window.hpp"

#include "build_config.hpp"
#include "glib_ptr.hpp"

namespace qb {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 600;

}  // namespace

GtkWindow* create_main_window(GtkApplication* app, GtkWidget* content) {
  GtkWidget* widget = gtk_application_window_new(app);
  auto* window = GTK_WINDOW(widget);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  gtk_window_set_title(window, config::kProductName);
  // The icon comes from the icon theme under the application id, as the desktop entry names it.
  gtk_window_set_icon_name(window, config::kAppId);
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  // The mask makes only the two minimum fields count, so the zeroed maximum fields do not limit
  // growth.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window { background-color: #010511; }", -1, nullptr);
  // The style context keeps its own reference to the provider, so the styling survives when `css`
  // drops its reference at return.
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(widget), content);
  return window;
}

}  // namespace qb
