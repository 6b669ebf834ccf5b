#pragma once
// The native services the interface calls, the shell's own sign-in command, and the router
// that dispatches bridge calls to them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/router.hpp"
#include "services/gtk_platform.hpp"
#include "services/services.hpp"

namespace qb {

class ShellServices {
 public:
  using EventSink = std::function<void(std::uint64_t handler, const nlohmann::json& message)>;

  // Registers, in order: store, deep links, opener, dialogs, file system, then the own command
  // `google_oauth_loopback`. `initial_links` are the quorbell: URLs the shell was started with.
  ShellServices(GtkWindow* window, WebKitWebView* view, bool devtools, EventSink events,
                std::vector<std::string> initial_links);
  ~ShellServices();
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  void dispatch(const bridge::Call& call, bridge::Reply reply) { router_.dispatch(call, reply); }
  // Drops what belongs to the document that is being replaced (its event listeners).
  void forget_page() { services_->forget_page(); }
  void deliver_links(const std::vector<std::string>& urls);
  // A desktop notification was activated: presents the window and tells the page where to go.
  // Targets outside the application are ignored.
  void notification_activated(const std::string& target);
  // Opens a web, mail or phone address in the system's handler.
  void open_external(const std::string& uri);

 private:
  GtkWindow* window_;  // weak: null once the window is destroyed
  // Declared in the order they depend on each other, so they are destroyed in reverse: the
  // router's handlers first, then the services, then the platform they use.
  std::unique_ptr<services::GtkPlatform> platform_;
  std::unique_ptr<services::Services> services_;
  bridge::Router router_;
};

// The application directory below an XDG base directory.
std::string app_dir(const char* base);

}  // namespace qb
