/*
 * Connects the services to the GTK window and web view, and passes links, notifications and
 * sign-in calls between them. The constructor picks the directories, builds the platform, then the
 * services on top of it, and registers the handlers on the router. The window is held weakly, so
 * code that presents it tests for null first.
 */
#include "shell_services.hpp"

#include <optional>
#include <utility>

#include "build_config.hpp"
#include "main_loop.hpp"
#include "oauth/loopback.hpp"
#include "services/notifications.hpp"

namespace qb {

std::string app_dir(const char* base) { return std::string(base) + "/" + config::kAppId; }

ShellServices::ShellServices(GtkWindow* window, WebKitWebView* view, bool devtools,
                             EventSink events, std::vector<std::string> initial_links)
    : window_(window) {
  // The window may be gone while a sign-in still waits; the pointer then turns null.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  services::Dirs dirs;
  dirs.config = app_dir(g_get_user_config_dir());
  dirs.data = app_dir(g_get_user_data_dir());
  dirs.local_data = dirs.data;
  dirs.cache = app_dir(g_get_user_cache_dir());
  dirs.log = app_dir(g_get_user_state_dir()) + "/logs";
  platform_ = std::make_unique<services::GtkPlatform>(window, view, devtools);
  services_ = std::make_unique<services::Services>(dirs, *platform_, std::move(events));
  // The launch links are stored before the handlers are registered, so they are in place before a
  // call can ask for them.
  services_->deep_links().set_initial(std::move(initial_links));
  services_->register_all(router_);

  router_.add("google_oauth_loopback", [this](const bridge::Call& call, bridge::Reply reply) {
    oauth::LoopbackEnv env;
    env.open_browser = [this](const std::string& url) { return platform_->open_uri(url); };
    // `window_` is read when the callback runs, not when it is made, so a window destroyed during
    // the sign-in is skipped.
    env.focus_main_window = [this] {
      if (window_ != nullptr) gtk_window_present(window_);
    };
    env.post_to_main = post_to_main;
    oauth::run_google_oauth_loopback(call, std::move(reply), std::move(env));
  });
}

ShellServices::~ShellServices() {
  // Without this, GLib would write null into this object's freed memory when the window is
  // destroyed later. A null pointer means that has already happened and nothing is registered.
  if (window_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

void ShellServices::deliver_links(const std::vector<std::string>& urls) {
  if (!urls.empty()) services_->deep_links().deliver(urls);
}

void ShellServices::notification_activated(const std::string& target) {
  // The callback presents the window; the result only decides whether the ignored target is
  // logged.
  const bool delivered = services::activate_notification(services_->events(), target, [this] {
    if (window_ != nullptr) gtk_window_present(window_);
  });
  if (!delivered)
    g_printerr("Quorbell: ignored a notification activation outside the application\n");
}

void ShellServices::open_external(const std::string& uri) {
  // Nobody waits for this result, so a failure goes to standard error.
  platform_->open_uri(uri, [](std::optional<std::string> error) {
    if (error) g_printerr("Quorbell: could not open a link: %s\n", error->c_str());
  });
}

}  // namespace qb
