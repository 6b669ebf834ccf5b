#pragma once
// How one call of a task group goes: whether the business picks up, whether a phone menu, a
// hold or a question the assistant cannot answer comes first, and what it quotes. Chosen from
// a seed, so the same group, target and attempt always go the same way.

#include <cstdint>
#include <optional>
#include <string>

#include "sim/phone/scenarios.hpp"

namespace qb::sim::phone {

struct TaskTarget {
  int position = 0;
  std::string name;
  std::string number;
  std::string purpose;
};

struct TaskCallPlan {
  enum class Pickup { Answer, NoAnswer, Voicemail };
  Pickup pickup = Pickup::Answer;
  bool menu = false;  // a phone menu asks to press 1
  bool hold = false;  // the business puts the assistant on hold first
  std::int64_t hold_ms = 0;
  bool help = false;         // the business asks for something only the subscriber knows
  std::string price;         // "$185" for quotes, else ""
  std::string availability;  // "2025-06-17T09:30Z"
};

// `attempt` counts from 0; a retry always reaches someone.
TaskCallPlan plan_task_call(std::uint64_t seed, const std::string& category, int attempt,
                            std::int64_t now_ms);

// The conversation of that call. Lines carry the effects the simulator applies: "press:1",
// "hold:<ms>", "help", "quote:<price>|<availability>", "voicemail", "hangup".
Script task_script(const TaskCallPlan& plan, const AgentProfile& agent, const TaskTarget& target,
                   const std::string& goal, bool leave_voicemail);

// Milliseconds since the epoch of an ISO 8601 date-time ("2025-03-04T09:30Z", with seconds,
// fractions or an offset; without a zone it counts as UTC). None when it is not one.
std::optional<std::int64_t> parse_iso_time(const std::string& text);

}  // namespace qb::sim::phone
