#pragma once
// Desktop notifications raised by the interface: the argument checks of show and withdraw, and
// the activation that brings the user back to the place a notification is about.
//
// A notification carries an in-app target (a path such as "/app/calls?call=ID"). Activating it
// presents the window and emits "notification://activated" with `{"target": ...}`, and the page
// navigates there. The target is checked again on activation: the desktop may hand back
// whatever another program on the session asked for.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/events.hpp"
#include "services/platform.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

inline constexpr const char* kNotificationActivatedEvent = "notification://activated";
// Counted in characters (code points) of UTF-8 text.
inline constexpr std::size_t kNotificationTitleMax = 120;
inline constexpr std::size_t kNotificationBodyMax = 400;
inline constexpr std::size_t kNotificationIdMax = 80;
inline constexpr std::size_t kNotificationTargetMax = 512;

// An id the desktop keys the notification by: 1 to 80 of letters, digits, '-', '_', '.', ':'.
bool is_notification_id(std::string_view id);
// "/app" or a path below "/app/", with an optional query: printable ASCII URL characters
// only (anything else percent-encoded), no "." or ".." segment, no backslash.
bool is_app_target(std::string_view target);
// nullopt when acceptable, else the reason. A title is 1 to 120 characters; a body up to 400
// and may hold line breaks; neither holds other control characters.
std::optional<std::string> title_problem(std::string_view title);
std::optional<std::string> body_problem(std::string_view body);

// The body as notification markup: '&', '<' and '>' as entities, so that a server that reads
// markup in bodies shows the text as it was written (a "<a href>" stays text, not a link).
std::string escape_body_markup(std::string_view body);

// Presents the window (through `present`) and emits the activation event, when `target` is an
// in-app target; answers whether it did.
bool activate_notification(EventHub& hub, std::string_view target,
                           const std::function<void()>& present);

// plugin:notification|show {id, title, body, target, urgent?} and withdraw {id}
void register_notification(bridge::Router& router, Platform& platform);

}  // namespace qb::services
