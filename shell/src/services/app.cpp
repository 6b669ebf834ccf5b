/*
 * Answers fixed facts about the application and keeps application event listeners in the shared
 * event hub under names of their own. Registration stores each answer inside its handler, so a
 * query needs no further state. The listener handlers hold the hub by reference, so it must
 * outlive them.
 */
#include "services/app.hpp"

#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

}  // namespace

std::string app_event_name(std::string_view event) {
  std::string name = "app://";
  name.append(event);
  return name;
}

void register_app(bridge::Router& router, AppInfo info, EventHub& hub) {
  auto constant = [&router](const std::string& op, nlohmann::json value) {
    router.add("plugin:app|" + op, [value = std::move(value)](const Call&, Reply reply) {
      reply(Outcome::success(value));
    });
  };
  constant("name", info.name);
  constant("version", info.version);
  constant("identifier", info.identifier);
  constant("shell_version", info.shell_version);
  constant("bundle_type", nullptr);
  constant("supports_multiple_windows", false);

  router.add("plugin:app|register_listener", [&hub](const Call& call, Reply reply) {
    Args in(call);
    const auto event = in.string("event");
    const auto handler = in.unsigned_integer("handler");
    if (!in) return reply(Outcome::failure(in.error()));
    // The bare name is checked before the prefix goes on, so the refusal concerns exactly what the
    // caller sent.
    if (!is_valid_event_name(event)) {
      return reply(Outcome::failure(bridge::invalid_args_message(
          call.command, "event",
          "event names may only hold letters, digits, '-', '/', ':' and '_'")));
    }
    reply(Outcome::success(hub.listen(app_event_name(event), EventTarget{"App", {}}, handler)));
  });
  router.add("plugin:app|remove_listener", [&hub](const Call& call, Reply reply) {
    Args in(call);
    const auto event = in.string("event");
    const auto id = in.unsigned_integer("id");
    if (!in) return reply(Outcome::failure(in.error()));
    hub.unlisten(app_event_name(event), id);
    reply(Outcome::success());
  });
}

}  // namespace qb::services
