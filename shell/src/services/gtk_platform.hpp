#pragma once
// The desktop behind the services: GIO launches URIs with the handler the XDG MIME settings
// choose, GTK shows the dialogs (without blocking the main loop), and the window and web view
// answer the queries.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>

#include "glib_ptr.hpp"
#include "result.hpp"
#include "services/platform.hpp"

namespace qb::services {

class GtkPlatform final : public Platform {
 public:
  // Keeps a reference on both; call on the main thread. `developer_extras` says whether the
  // web inspector was asked for at start; without it, the web view's settings decide.
  GtkPlatform(GtkWindow* window, WebKitWebView* view, bool developer_extras);
  GtkPlatform(GtkWindow* window, WebKitWebView* view);
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;
  // Closes dialogs still open; their completions are dropped.
  ~GtkPlatform() override;

  void open_uri(const std::string& uri, Done done) override;
  // The same, waiting for the launch: fails with the reason when no handler could take the URI.
  Result<void> open_uri(const std::string& uri);
  void reveal_in_folder(const std::filesystem::path& path, Done done) override;
  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(std::optional<std::filesystem::path>)> done) override;
  void show_open_dialog(const OpenDialogRequest& request,
                        std::function<void(std::vector<std::filesystem::path>)> done) override;
  void show_message_dialog(const MessageRequest& request,
                           std::function<void(std::optional<std::size_t>)> done) override;

  void show_notification(const NotificationRequest& request, Done done) override;
  void withdraw_notification(const std::string& id) override;

  WindowState window_state() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  std::optional<Point> cursor_position() const override;
  void toggle_maximize() override;

  Point webview_position() const override;
  Extent webview_size() const override;
  bool developer_extras_enabled() const override;
  void toggle_devtools() override;

 private:
  struct Chooser;
  struct Message;

  // Shows a file chooser; `on_response` runs once with the chooser and the response.
  void run_chooser(GtkFileChooserNative* dialog,
                   std::function<void(GtkFileChooser*, int)> on_response);
  static void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data);
  static void on_message_response(GtkDialog* dialog, gint response, gpointer data);
  static void on_message_destroy(GtkWidget* dialog, gpointer data);
  GAppLaunchContext* new_launch_context() const;
  int scale() const;

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  std::optional<bool> developer_extras_;
  std::list<std::unique_ptr<Chooser>> choosers_;
  std::list<std::unique_ptr<Message>> messages_;
};

}  // namespace qb::services
