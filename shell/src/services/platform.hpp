#pragma once
// What the services need from the desktop: launching URIs, dialogs, and the window. The real
// one is GtkPlatform (gtk_platform.hpp); tests give a fake. Everything is called on the main
// thread, and every completion callback is called at most once, on the main thread, possibly
// before the call returns. A callback that is never called (the platform was torn down) is
// dropped, which settles the pending bridge call with an error.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qb::services {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct SaveDialogRequest {
  std::string title;                            // empty: the platform's own
  std::optional<std::filesystem::path> folder;  // where the dialog opens
  std::string file_name;                        // suggested name
  std::vector<FileFilter> filters;
};

struct OpenDialogRequest {
  std::string title;
  std::optional<std::filesystem::path> folder;
  std::string file_name;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

// A desktop notification; `id` replaces an earlier one of the same id. Activating it (its body
// or its default action) hands `target` back through the shell's activation path.
struct NotificationRequest {
  std::string id;
  std::string title;
  std::string body;
  std::string target;
  bool urgent = false;
};

enum class MessageKind { info, warning, error };

struct MessageRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  std::vector<std::string> buttons;  // labels, in the order shown; at least one
};

// Logical positions and sizes are multiplied by the scale factor: these are physical pixels.
struct Point {
  int x = 0;
  int y = 0;
};
struct Extent {
  int width = 0;
  int height = 0;
};

struct MonitorInfo {
  std::string name;
  Point position;
  Extent size;
  Point work_area_position;
  Extent work_area_size;
  double scale_factor = 1;
};

struct WindowState {
  std::string title;
  Point inner_position;
  Point outer_position;
  Extent inner_size;
  Extent outer_size;
  double scale_factor = 1;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  std::optional<std::string> theme;  // "light" or "dark"
};

class Platform {
 public:
  using Done = std::function<void(std::optional<std::string> error)>;

  virtual ~Platform() = default;

  // Opens `uri` with the handler the desktop's settings choose for its scheme.
  virtual void open_uri(const std::string& uri, Done done) = 0;
  // Shows `path` selected in the file manager (or at least opens its folder).
  virtual void reveal_in_folder(const std::filesystem::path& path, Done done) = 0;

  // nullopt / an empty list when the user cancels.
  virtual void show_save_dialog(const SaveDialogRequest& request,
                                std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void show_open_dialog(const OpenDialogRequest& request,
                                std::function<void(std::vector<std::filesystem::path>)> done) = 0;
  // The index of the pressed button, or nullopt when the dialog was closed otherwise.
  virtual void show_message_dialog(const MessageRequest& request,
                                   std::function<void(std::optional<std::size_t>)> done) = 0;

  // Hands the notification to the desktop's notification service.
  virtual void show_notification(const NotificationRequest& request, Done done) = 0;
  // Takes it back from the desktop if it is still shown; unknown ids are ignored.
  virtual void withdraw_notification(const std::string& id) = 0;

  virtual WindowState window_state() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::optional<Point> cursor_position() const = 0;
  virtual void toggle_maximize() = 0;

  // The web view's place in the window and its size.
  virtual Point webview_position() const = 0;
  virtual Extent webview_size() const = 0;
  // Whether the web inspector was enabled when the shell started.
  virtual bool developer_extras_enabled() const = 0;
  virtual void toggle_devtools() = 0;
};

}  // namespace qb::services
