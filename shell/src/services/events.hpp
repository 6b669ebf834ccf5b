#pragma once
// Named events between the shell and the interface. The interface subscribes with a callback
// id it created; the hub hands every matching payload to the sink, which the window layer turns
// into a call of that callback in the page.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qb::bridge {
class Router;
}

namespace qb::services {

// Receives (handler, {"event": name, "id": listener id, "payload": payload}) on the main
// thread, once per matching listener.
using EventSink = std::function<void(std::uint64_t handler, const nlohmann::json& message)>;

// Who an event is for, or who a listener listens as. Kinds: "Any", "AnyLabel", "App",
// "Window", "Webview", "WebviewWindow".
struct EventTarget {
  std::string kind = "Any";
  std::string label;

  bool operator==(const EventTarget&) const = default;
};

// {"kind": "Any"} / {"kind": "Window", "label": "main"} / "main" (a label: any kind);
// nullopt when malformed.
std::optional<EventTarget> parse_event_target(const nlohmann::json& value);

// Names are non-empty and made of letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

class EventHub {
 public:
  explicit EventHub(EventSink sink);

  std::uint32_t listen(std::string event, EventTarget target, std::uint64_t handler);
  // False when no such listener exists.
  bool unlisten(std::string_view event, std::uint64_t id);
  // To every listener of `event`.
  void emit(std::string_view event, const nlohmann::json& payload);
  // To the listeners of `event` that `target` reaches.
  void emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload);
  // Forgets every listener: the page that registered them is gone.
  void clear();
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::uint64_t handler;
  };
  static bool reaches(const EventTarget& emitted, const EventTarget& listener);
  void deliver(const std::optional<EventTarget>& target, std::string_view event,
               const nlohmann::json& payload);

  EventSink sink_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

// plugin:event|listen, unlisten, emit, emit_to
void register_event(bridge::Router& router, EventHub& hub);

}  // namespace qb::services
