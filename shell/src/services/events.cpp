/*
 * Holds the subscriptions of the interface in memory and passes each emitted event to the sink for
 * every listener it reaches. The four router commands parse and check their arguments, then call
 * the hub, which does the matching. An event must carry the same name as the listener, and for a
 * targeted emit the listener's target must also be reached. The listener list and the id counter
 * belong to the hub, and the command handlers hold the hub by reference, so it has to outlive
 * them.
 */
#include "services/events.hpp"

#include <algorithm>
#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

bool is_known_kind(std::string_view kind) {
  return kind == "Any" || kind == "AnyLabel" || kind == "App" || kind == "Window" ||
         kind == "Webview" || kind == "WebviewWindow";
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// A bare string is shorthand for kind AnyLabel, so "main" becomes {AnyLabel, main}. An object
// needs a known kind; for example {"kind": "Window"} is refused because that kind needs a label,
// while {"kind": "App"} is accepted.
std::optional<EventTarget> parse_event_target(const nlohmann::json& value) {
  if (value.is_string()) return EventTarget{"AnyLabel", value.get<std::string>()};
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string() || !is_known_kind(kind->get<std::string>())) {
    return std::nullopt;
  }
  EventTarget t{kind->get<std::string>(), {}};
  auto label = value.find("label");
  if (label != value.end() && !label->is_null()) {
    if (!label->is_string()) return std::nullopt;
    t.label = label->get<std::string>();
  }
  const bool needs_label = t.kind != "Any" && t.kind != "App";
  if (needs_label && t.label.empty()) return std::nullopt;
  // Dropping a label given for Any or App lets two App targets compare equal in `reaches`,
  // whatever label the caller sent along.
  if (!needs_label) t.label.clear();
  return t;
}

EventHub::EventHub(EventSink sink) : sink_(std::move(sink)) {}

std::uint32_t EventHub::listen(std::string event, EventTarget target, std::uint64_t handler) {
  const std::uint32_t id = next_id_++;
  listeners_.push_back({id, std::move(event), std::move(target), handler});
  return id;
}

// Both the id and the name must match, so an id paired with another event's name removes nothing.
// The id is compared as 64 bits; a value beyond 32 bits matches no listener.
bool EventHub::unlisten(std::string_view event, std::uint64_t id) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const Listener& l) { return l.id == id && l.event == event; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

// The order of the tests matters: Any on either side matches first, then AnyLabel on either side
// compares labels alone, and only then must kind and label both agree. Emitting to {Window, main}
// reaches a listener on {AnyLabel, main} but not one on {Webview, main}.
bool EventHub::reaches(const EventTarget& emitted, const EventTarget& listener) {
  if (emitted.kind == "Any" || listener.kind == "Any") return true;
  if (emitted.kind == "AnyLabel") return listener.label == emitted.label;
  if (listener.kind == "AnyLabel") return listener.label == emitted.label;
  return emitted == listener;
}

void EventHub::deliver(const std::optional<EventTarget>& target, std::string_view event,
                       const nlohmann::json& payload) {
  if (!sink_) return;
  // Copy first: the sink may lead to listen or unlisten before it returns.
  std::vector<Listener> matching;
  // A missing target skips `reaches`, so a plain emit goes to listeners of that name whatever
  // target they chose. Because the copy is fixed here, a listener removed by an earlier sink call
  // still gets this event, and one added meanwhile does not.
  for (const Listener& l : listeners_) {
    if (l.event == event && (!target || reaches(*target, l.target))) matching.push_back(l);
  }
  for (const Listener& l : matching) {
    nlohmann::json message = {{"event", l.event}, {"id", l.id}, {"payload", payload}};
    try {
      sink_(l.handler, message);
    } catch (...) {
      // One failing delivery must not keep the event from the other listeners.
    }
  }
}

void EventHub::emit(std::string_view event, const nlohmann::json& payload) {
  deliver(std::nullopt, event, payload);
}

void EventHub::emit_to(const EventTarget& target, std::string_view event,
                       const nlohmann::json& payload) {
  deliver(target, event, payload);
}

void EventHub::clear() { listeners_.clear(); }

namespace {

// Reads and checks the `event` argument.
std::string event_arg(Args& in) {
  std::string event = in.string("event");
  // The name is checked only when reading it succeeded, so the earlier error about the argument
  // itself is the one reported.
  if (in && !is_valid_event_name(event)) {
    in.invalid("event", "event names may only hold letters, digits, '-', '/', ':' and '_'");
  }
  return event;
}

}  // namespace

void register_event(bridge::Router& router, EventHub& hub) {
  router.add("plugin:event|listen", [&hub](const Call& call, Reply reply) {
    Args in(call);
    auto event = event_arg(in);
    const auto raw_target = in.optional_value("target");
    const auto handler = in.unsigned_integer("handler");
    if (!in) return reply(Outcome::failure(in.error()));
    EventTarget target;
    // A null target keeps the default kind, Any, so the listener hears every event of that name.
    // Any other value has to parse.
    if (!raw_target.is_null()) {
      auto parsed = parse_event_target(raw_target);
      if (!parsed) {
        return reply(Outcome::failure(bridge::invalid_args_message(
            call.command, "target", "expected {kind, label} with a known kind")));
      }
      target = std::move(*parsed);
    }
    // The reply carries the listener id, which the page must send back as `eventId` to unlisten.
    reply(Outcome::success(hub.listen(std::move(event), std::move(target), handler)));
  });

  router.add("plugin:event|unlisten", [&hub](const Call& call, Reply reply) {
    Args in(call);
    const auto event = event_arg(in);
    const auto id = in.unsigned_integer("eventId");
    if (!in) return reply(Outcome::failure(in.error()));
    // Unlistening twice is harmless: the interface may race a page teardown.
    hub.unlisten(event, id);
    reply(Outcome::success());
  });

  router.add("plugin:event|emit", [&hub](const Call& call, Reply reply) {
    Args in(call);
    const auto event = event_arg(in);
    const auto payload = in.optional_value("payload");
    if (!in) return reply(Outcome::failure(in.error()));
    hub.emit(event, payload);
    reply(Outcome::success());
  });

  router.add("plugin:event|emit_to", [&hub](const Call& call, Reply reply) {
    Args in(call);
    const auto raw_target = in.value("target");
    const auto event = event_arg(in);
    const auto payload = in.optional_value("payload");
    if (!in) return reply(Outcome::failure(in.error()));
    // Unlike in listen, a null target is an error here, because the parser accepts only strings
    // and objects.
    auto target = parse_event_target(raw_target);
    if (!target) {
      return reply(Outcome::failure(bridge::invalid_args_message(
          call.command, "target", "expected {kind, label} with a known kind")));
    }
    hub.emit_to(*target, event, payload);
    reply(Outcome::success());
  });
}

}  // namespace qb::services
