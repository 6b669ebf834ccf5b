#pragma once
// The simulated Google Calendar: each Google account (by its subject) gets a primary calendar
// and two secondary ones, chosen from the account's address so that they are the same on every
// machine; events, shares and deletions of secondary calendars are stored per account. Nothing
// reaches Google. Errors are sentences for the subscriber.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace qb::sim::calendar {

inline constexpr const char* kPrimary = "primary";

struct CalendarInfo {
  std::string id;
  std::string name;
};

// Creates the account's calendars the first time it is seen.
void ensure_account(store::Database& db, const std::string& sub, const std::string& email);

// The account's calendars, primary first.
std::vector<CalendarInfo> calendars(store::Database& db, const std::string& sub);

// The account's events, soonest first, as {id, calendarId, summary, start, end, timeZone,
// location?, description?, attendees?}.
nlohmann::json events(store::Database& db, const std::string& sub);

// Applies a `calendar` proposal (operation createEvent, updateEvent, deleteEvent, shareCalendar
// or deleteCalendar) to the account. `event_id` names a created event. Nothing on success,
// otherwise why it could not apply.
std::optional<std::string> apply(store::Database& db, const std::string& sub,
                                 const nlohmann::json& payload, const std::string& event_id,
                                 std::int64_t now);

}  // namespace qb::sim::calendar
