/*
 * Decides which commands the page may call, by exact match of the whole command string. The
 * allowed and refused operations of each service are compiled in as lists; on first use tables()
 * joins them with their service names into two hash sets and one ordered list, which stay
 * unchanged afterwards. check() reads the sets: a command outside the known set is not found,
 * while one that is known but refused, or that comes from a window other than kMainWindow, is not
 * allowed. The message functions only build text and take no part in the decision.
 */
#include "bridge/acl.hpp"

#include <array>
#include <unordered_set>
#include <vector>

namespace qb::bridge::acl {
namespace {

using Ops = std::span<const std::string_view>;

// One service: the operations the interface may call, then the ones the shell knows of but
// refuses. Adding an operation to `allowed` is a security decision; keep the lists sorted.
struct Service {
  // Becomes the part of the id between "plugin:" and "|", so it has to match the caller's spelling
  // to the letter, including the hyphen in "deep-link".
  std::string_view name;
  // Both spans only point at the arrays below, which works because those have static storage. Each
  // name here ends up in the allowed set, the known set and the ordered list.
  Ops allowed;
  // Listing a name here grants nothing; it only changes the answer from not found to not allowed.
  // A name put in both lists would be allowed, because check() looks for it in the allowed set and
  // never asks whether it was also refused.
  Ops refused;
};

// Array sizes are written out by hand. Too small a number fails to compile, but too large a one
// compiles and pads with empty names, which would put an id such as "plugin:app|" into the sets.
// Change the number together with the list.
constexpr std::array<std::string_view, 8> kAppAllowed = {"bundle_type",
                                                         "identifier",
                                                         "name",
                                                         "register_listener",
                                                         "remove_listener",
                                                         "shell_version",
                                                         "supports_multiple_windows",
                                                         "version"};
constexpr std::array<std::string_view, 7> kAppRefused = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility"};

// No refused list goes with this service, so an event operation not named here is reported as not
// found, never as not allowed.
constexpr std::array<std::string_view, 4> kEventAllowed = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<std::string_view, 14> kStoreAllowed = {
    "clear",  "delete", "entries", "get",   "get_store", "has", "keys",
    "length", "load",   "reload",  "reset", "save",      "set", "values"};

constexpr std::array<std::string_view, 3> kDialogAllowed = {"message", "open", "save"};
// Known but refused, so "plugin:dialog|ask" answers not allowed even though
// "plugin:dialog|message" passes.
constexpr std::array<std::string_view, 2> kDialogRefused = {"ask", "confirm"};

// This list only admits an operation by name. check() sees neither arguments nor paths, so nothing
// here limits which files an admitted call may name.
constexpr std::array<std::string_view, 10> kFsAllowed = {"exists",
                                                         "mkdir",
                                                         "open",
                                                         "read_dir",
                                                         "read_file",
                                                         "read_text_file",
                                                         "read_text_file_lines",
                                                         "read_text_file_lines_next",
                                                         "write",
                                                         "write_file"};
// Names are compared whole, so allowing "read_file" does not admit "read", and allowing
// "write_file" does not admit "write_text_file".
constexpr std::array<std::string_view, 15> kFsRefused = {
    "copy_file", "create", "fstat", "ftruncate", "lstat",   "read",  "remove",         "rename",
    "seek",      "size",   "stat",  "truncate",  "unwatch", "watch", "write_text_file"};

constexpr std::array<std::string_view, 2> kOpenerAllowed = {"open_url", "reveal_item_in_dir"};
// Opening a URL is admitted while opening a path is not; moving this name to the allowed list is
// all it would take for check() to pass it.
constexpr std::array<std::string_view, 1> kOpenerRefused = {"open_path"};

constexpr std::array<std::string_view, 1> kDeepLinkAllowed = {"get_current"};
// The page may call get_current, but the calls that concern registration stay refused.
constexpr std::array<std::string_view, 3> kDeepLinkRefused = {"is_registered", "register",
                                                              "unregister"};

// Desktop notifications: only ones that lead back into the application (see notifications.hpp).
constexpr std::array<std::string_view, 2> kNotificationAllowed = {"show", "withdraw"};

constexpr std::array<std::string_view, 8> kPathAllowed = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};

// "internal_toggle_maximize" is allowed while plain "toggle_maximize" is refused in the next list.
// They are unrelated strings to check(), so a prefix carries no meaning.
constexpr std::array<std::string_view, 28> kWindowAllowed = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title"};
// The same operation name can stand under several services without conflict: "create" and "show"
// are refused here, while "plugin:notification|show" is allowed, because the service is part of
// the id.
constexpr std::array<std::string_view, 36> kWindowRefused = {"center",
                                                             "close",
                                                             "create",
                                                             "destroy",
                                                             "hide",
                                                             "maximize",
                                                             "minimize",
                                                             "request_user_attention",
                                                             "set_always_on_bottom",
                                                             "set_always_on_top",
                                                             "set_background_color",
                                                             "set_closable",
                                                             "set_content_protected",
                                                             "set_cursor_grab",
                                                             "set_cursor_icon",
                                                             "set_cursor_position",
                                                             "set_decorations",
                                                             "set_enabled",
                                                             "set_focus",
                                                             "set_fullscreen",
                                                             "set_icon",
                                                             "set_maximizable",
                                                             "set_max_size",
                                                             "set_minimizable",
                                                             "set_min_size",
                                                             "set_position",
                                                             "set_resizable",
                                                             "set_shadow",
                                                             "set_size",
                                                             "set_skip_taskbar",
                                                             "set_theme",
                                                             "set_title",
                                                             "show",
                                                             "start_dragging",
                                                             "toggle_maximize",
                                                             "unmaximize"};

constexpr std::array<std::string_view, 4> kWebviewAllowed = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
// The setters are refused although the matching queries, such as "webview_position" and
// "webview_size", are allowed above.
constexpr std::array<std::string_view, 13> kWebviewRefused = {"clear_all_browsing_data",
                                                              "create_webview",
                                                              "create_webview_window",
                                                              "print",
                                                              "reparent",
                                                              "set_webview_background_color",
                                                              "set_webview_focus",
                                                              "set_webview_position",
                                                              "set_webview_size",
                                                              "set_webview_zoom",
                                                              "webview_close",
                                                              "webview_hide",
                                                              "webview_show"};

// The platform's default permission sets for native menus, tray icons, images and resource
// handles. The shell builds no tray or native menu, so most of these answer "not supported".
constexpr std::array<std::string_view, 24> kMenuAllowed = {"append",
                                                           "create_default",
                                                           "get",
                                                           "insert",
                                                           "is_checked",
                                                           "is_enabled",
                                                           "items",
                                                           "new",
                                                           "popup",
                                                           "prepend",
                                                           "remove",
                                                           "remove_at",
                                                           "set_accelerator",
                                                           "set_as_app_menu",
                                                           "set_as_help_menu_for_nsapp",
                                                           "set_as_window_menu",
                                                           "set_as_windows_menu_for_nsapp",
                                                           "set_checked",
                                                           "set_enabled",
                                                           "set_icon",
                                                           "set_icon_with_as_template",
                                                           "set_native_icon",
                                                           "set_text",
                                                           "text"};

// Being allowed means only that check() lets the call through; whether it is carried out is
// decided elsewhere.
constexpr std::array<std::string_view, 11> kTrayAllowed = {"get_by_id",
                                                           "new",
                                                           "remove_by_id",
                                                           "set_icon",
                                                           "set_icon_as_template",
                                                           "set_menu",
                                                           "set_show_menu_on_left_click",
                                                           "set_temp_dir_path",
                                                           "set_title",
                                                           "set_tooltip",
                                                           "set_visible"};

constexpr std::array<std::string_view, 5> kImageAllowed = {"from_bytes", "from_path", "new", "rgba",
                                                           "size"};

constexpr std::array<std::string_view, 1> kResourcesAllowed = {"close"};

// Ties each service name to its lists; an array not entered here has no effect. Row order fixes
// the order of table(), and {} stands for an empty refused list.
constexpr std::array<Service, 15> kServices = {{
    {"app", kAppAllowed, kAppRefused},
    {"event", kEventAllowed, {}},
    {"store", kStoreAllowed, {}},
    {"dialog", kDialogAllowed, kDialogRefused},
    {"fs", kFsAllowed, kFsRefused},
    {"opener", kOpenerAllowed, kOpenerRefused},
    {"deep-link", kDeepLinkAllowed, kDeepLinkRefused},
    {"notification", kNotificationAllowed, {}},
    {"path", kPathAllowed, {}},
    {"window", kWindowAllowed, kWindowRefused},
    {"webview", kWebviewAllowed, kWebviewRefused},
    {"menu", kMenuAllowed, {}},
    {"tray", kTrayAllowed, {}},
    {"image", kImageAllowed, {}},
    {"resources", kResourcesAllowed, {}},
}};

// Builds the key used for every listed operation: "fs" and "read_dir" give "plugin:fs|read_dir".
// Any change to this format must match what callers send, or every listed command turns into not
// found.
std::string operation_id(std::string_view service, std::string_view op) {
  std::string id = "plugin:";
  id.append(service).append("|").append(op);
  return id;
}

struct Tables {
  // Allowed service operations in declaration order, for table(); kOwnCommand is not among them.
  std::vector<std::string> ordered;
  std::unordered_set<std::string> allowed;
  // Allowed and refused names together, so it contains everything in the allowed set.
  std::unordered_set<std::string> known;
};

const Tables& tables() {
  // Built once, on the first call; the language makes that initialisation safe when several
  // threads arrive together. Later calls only read, so no lock is needed.
  static const Tables t = [] {
    Tables out;
    auto add_service = [&out](std::string_view name, Ops allowed, Ops refused) {
      for (std::string_view op : allowed) {
        std::string id = operation_id(name, op);
        out.ordered.push_back(id);
        out.allowed.insert(id);
        // The move must come last, since id is empty or unspecified after it and the two lines
        // above still need its text.
        out.known.insert(std::move(id));
      }
      // Refused names go into the known set alone, which is what lets check() tell them from
      // unknown ones.
      for (std::string_view op : refused) out.known.insert(operation_id(name, op));
    };
    for (const Service& s : kServices) add_service(s.name, s.allowed, s.refused);
    // The own command has no "plugin:" form and no service row, so it is added to both sets by
    // hand. Leaving it out of the known set would make check() answer not found before it looked
    // at the allowed set.
    out.allowed.emplace(kOwnCommand);
    out.known.emplace(kOwnCommand);
    return out;
  }();
  return t;
}

}  // namespace

// Ignores the window, so true here is not yet permission; check() adds that condition. The copy to
// std::string is needed because these sets have no lookup by string_view.
bool in_table(std::string_view command) { return tables().allowed.contains(std::string(command)); }

bool is_known(std::string_view command) { return tables().known.contains(std::string(command)); }

// From the main window, "plugin:fs|open" is allowed, "plugin:fs|remove" is not allowed and
// "plugin:fs|chmod" is not found. From another window the first becomes not allowed, while the
// last stays not found because existence is tested first.
Verdict check(std::string_view command, std::string_view window) {
  if (!is_known(command)) return Verdict::not_found;
  if (window != kMainWindow || !in_table(command)) return Verdict::not_allowed;
  return Verdict::allowed;
}

// The span views the static vector, so it stays valid while the program runs normally. It starts
// with the eight app operations, followed by the four event ones.
std::span<const std::string> table() { return tables().ordered; }

std::string not_found_message(std::string_view command) {
  std::string m = "Command ";
  m.append(command).append(" not found");
  return m;
}

// For "plugin:fs|remove" the text is "Command plugin:fs|remove not allowed by ACL"; the command is
// inserted as given, without quoting or escaping.
std::string not_allowed_message(std::string_view command) {
  std::string m = "Command ";
  m.append(command).append(" not allowed by ACL");
  return m;
}

// Covers a case that check() has no verdict for: a command may pass the table and still have
// nothing behind it on this platform.
std::string unsupported_message(std::string_view command) {
  std::string m(command);
  m.append(" is not supported by the Quorbell desktop shell on this platform");
  return m;
}

}  // namespace qb::bridge::acl
