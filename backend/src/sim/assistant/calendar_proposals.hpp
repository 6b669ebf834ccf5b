#pragma once
// Calendar changes the simulated assistant proposes from a message: adding, moving and deleting
// events, sharing a calendar, deleting a secondary calendar, and the calendar an agent books
// into. Pure and deterministic: the date "today" comes from the caller.

#include <nlohmann/json.hpp>
#include <string>

#include "sim/assistant/proposals.hpp"

namespace qb::sim::assistant {

// `calendar` is null when no Google Calendar is connected, else {email, calendars: [{id, name}],
// events: [...]} as the simulated calendar lists them. `today` is "YYYY-MM-DD" in UTC. With
// the calendar chat intent a title with a day and a time is enough to add an event.
Drafted calendar_change(const nlohmann::json& calendar, const nlohmann::json& agent,
                        const nlohmann::json& memories, const std::string& text,
                        const std::string& today, bool calendar_intent = false);

}  // namespace qb::sim::assistant
