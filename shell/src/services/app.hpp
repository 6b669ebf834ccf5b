#pragma once
// Facts about the application: name, version, identifier, packaging.
//
//   name -> "Quorbell"; version -> "1.0.0"; identifier -> the application id;
//   shell_version -> the version of the native shell; bundle_type -> null (the shell does not
//   know how it was packaged); supports_multiple_windows -> false;
//   register_listener {event, handler} -> listener id; remove_listener {event, id}.
//   App listeners receive application events (none are raised on the desktop).

#include <string>

#include "services/events.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

// The hub event name an app listener for `event` is kept under.
std::string app_event_name(std::string_view event);

void register_app(bridge::Router& router, AppInfo info, EventHub& hub);

}  // namespace qb::services
