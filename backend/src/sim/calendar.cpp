/*
 * Keeps simulated Google calendars in database tables, with every row tied to an account's
 * subject. An account must first pass through ensure_account, because apply refuses a change to a
 * calendar that has no row, the primary one included. Proposals go through apply, which picks out
 * the known event fields, checks them and writes; each of its refusals comes before its first
 * write, so a refused proposal changes nothing. The listing functions read the same tables back.
 */
#include "sim/calendar.hpp"

#include <array>

#include "util/crypto.hpp"

namespace qb::sim::calendar {

using nlohmann::json;
using store::Database;

namespace {

// The position in this list serves both to pick an account's calendars and to sort them, so
// reordering it changes what new accounts get.
constexpr std::array kSecondaryNames = {"Bookings",    "Team rota", "Deliveries", "Studio",
                                        "Site visits", "Holidays",  "Training",   "Supplier calls"};

// A missing field, a field of another type and a non-object all read as an empty string, so
// callers test only for empty.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Hashing the subject with the name gives the same id on every machine; 20 hex digits of the hash
// are kept.
std::string secondary_id(const std::string& sub, const std::string& name) {
  return "c_" + crypto::hex_encode(crypto::sha256(sub + ":" + name)).substr(0, 20) +
         "@group.calendar.google.com";
}

bool has_calendar(Database& db, const std::string& sub, const std::string& id) {
  auto st = db.prepare("SELECT 1 FROM sim_calendar_calendars WHERE google_sub = ?1 AND id = ?2");
  st.bind_all(sub, id);
  return st.step();
}

// The stored event fields of a proposal's `event`; only strings and attendee addresses.
json event_fields(const json& event) {
  json out = json::object();
  for (const char* name : {"summary", "start", "end", "timeZone", "location", "description"}) {
    // Empty values are dropped, so in an update an empty or missing field leaves the stored one as
    // it was.
    auto value = string_of(event, name);
    if (!value.empty()) out[name] = value;
  }
  if (event.is_object() && event.contains("attendees") && event["attendees"].is_array()) {
    json attendees = json::array();
    for (const auto& a : event["attendees"])
      if (a.is_string() && !a.get<std::string>().empty()) attendees.push_back(a);
    if (!attendees.empty()) out["attendees"] = attendees;
  }
  return out;
}

// Returns the sentence to show, or nothing when the event is acceptable. An event whose end equals
// its start is refused too.
std::optional<std::string> check_event(const json& fields) {
  if (string_of(fields, "summary").empty()) return "The event needs a title.";
  auto start = string_of(fields, "start"), end = string_of(fields, "end");
  if (start.empty() || end.empty()) return "The event needs a start and an end.";
  // Both are ISO 8601 texts of the same form, so they compare as text.
  if (end <= start) return "The event must end after it starts.";
  return std::nullopt;
}

}  // namespace

void ensure_account(Database& db, const std::string& sub, const std::string& email) {
  auto st = db.prepare("SELECT 1 FROM sim_calendar_calendars WHERE google_sub = ?1 LIMIT 1");
  st.bind_all(sub);
  // The primary calendar can never be deleted through apply, so one row proves that the account
  // was set up. Secondary calendars deleted later are therefore not created again.
  if (st.step()) return;
  auto insert = [&](const std::string& id, const std::string& name, int position) {
    db.prepare(
          "INSERT INTO sim_calendar_calendars (google_sub, id, name, position) "
          "VALUES (?1, ?2, ?3, ?4)")
        .bind_all(sub, id, name, position)
        .run();
  };
  insert(kPrimary, email, 0);
  auto digest = crypto::sha256("quorbell-sim-calendar:" + sub);
  // Bytes above 127 would be negative where char is signed, so the cast keeps the choice equal
  // across platforms.
  auto first = static_cast<unsigned char>(digest[0]) % kSecondaryNames.size();
  // Steps 1 to 7 places on from the first pick, so the two always differ. With digest bytes 13 and
  // 20, first is 13 % 8 = 5 (Holidays) and second is (5 + 1 + 20 % 7) % 8 = 4 (Site visits).
  auto second = (first + 1 + static_cast<unsigned char>(digest[1]) % (kSecondaryNames.size() - 1)) %
                kSecondaryNames.size();
  for (auto index : {first, second}) {
    std::string name = kSecondaryNames[index];
    // Adding 1 keeps position 0 for the primary calendar, which calendars() therefore lists first.
    insert(secondary_id(sub, name), name, static_cast<int>(index) + 1);
  }
}

std::vector<CalendarInfo> calendars(Database& db, const std::string& sub) {
  std::vector<CalendarInfo> out;
  auto st = db.prepare(
      "SELECT id, name FROM sim_calendar_calendars WHERE google_sub = ?1 ORDER BY position, id");
  st.bind_all(sub);
  while (st.step()) out.push_back({st.text(0), st.text(1)});
  return out;
}

json events(Database& db, const std::string& sub) {
  json out = json::array();
  auto st = db.prepare(
      "SELECT id, calendar_id, event FROM sim_calendar_events WHERE google_sub = ?1 "
      "ORDER BY json_extract(event, '$.start'), id");
  st.bind_all(sub);
  while (st.step()) {
    // With exceptions turned off, unreadable text gives a discarded value, which is not an object,
    // so the next line skips it.
    json event = json::parse(st.text(2), nullptr, false);
    if (!event.is_object()) continue;
    // The columns decide both ids, whatever the stored text holds under these names.
    event["id"] = st.text(0);
    event["calendarId"] = st.text(1);
    out.push_back(std::move(event));
  }
  return out;
}

std::optional<std::string> apply(Database& db, const std::string& sub, const json& payload,
                                 const std::string& event_id, std::int64_t now) {
  auto operation = string_of(payload, "operation");
  auto calendar_id = string_of(payload, "calendarId");
  // A proposal that names no calendar means the primary one.
  if (calendar_id.empty()) calendar_id = kPrimary;
  if (!has_calendar(db, sub, calendar_id)) return "This calendar no longer exists.";

  if (operation == "shareCalendar") {
    auto email = string_of(payload, "email");
    auto role = string_of(payload, "role");
    if (email.find('@') == std::string::npos)
      return "The calendar can only be shared with an e-mail address.";
    if (role != "reader" && role != "writer")
      return "The calendar can be shared to read or to edit only.";
    // Sharing again with the same address replaces the role instead of adding a second share.
    db.prepare(
          "INSERT INTO sim_calendar_shares (google_sub, calendar_id, email, role) "
          "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (google_sub, calendar_id, email) "
          "DO UPDATE SET role = excluded.role")
        .bind_all(sub, calendar_id, email, role)
        .run();
    return std::nullopt;
  }
  if (operation == "deleteCalendar") {
    if (calendar_id == kPrimary) return "The primary calendar cannot be deleted.";
    // Events and shares go along with the calendar. events() does not look at the calendar table,
    // so events left behind would still be listed.
    for (const char* sql :
         {"DELETE FROM sim_calendar_events WHERE google_sub = ?1 AND calendar_id = ?2",
          "DELETE FROM sim_calendar_shares WHERE google_sub = ?1 AND calendar_id = ?2",
          "DELETE FROM sim_calendar_calendars WHERE google_sub = ?1 AND id = ?2"}) {
      db.prepare(sql).bind_all(sub, calendar_id).run();
    }
    return std::nullopt;
  }
  if (operation == "createEvent") {
    json fields = event_fields(payload.value("event", json::object()));
    if (auto problem = check_event(fields)) return problem;
    // Applying the same `event_id` twice keeps the first event and still reports success, so a
    // repeat makes no duplicate.
    db.prepare(
          "INSERT INTO sim_calendar_events (google_sub, id, calendar_id, event, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (google_sub, id) DO NOTHING")
        .bind_all(sub, event_id, calendar_id, fields.dump(), now)
        .run();
    return std::nullopt;
  }
  // The other operations change an event that must still be there.
  auto target = string_of(payload, "eventId");
  // The calendar must match as well: an event that sits in another calendar counts as removed.
  auto st = db.prepare(
      "SELECT event FROM sim_calendar_events WHERE google_sub = ?1 AND id = ?2 AND "
      "calendar_id = ?3");
  st.bind_all(sub, target, calendar_id);
  if (target.empty() || !st.step()) return "This event was removed after the proposal was made.";
  if (operation == "deleteEvent") {
    db.prepare("DELETE FROM sim_calendar_events WHERE google_sub = ?1 AND id = ?2")
        .bind_all(sub, target)
        .run();
    return std::nullopt;
  }
  if (operation != "updateEvent") return "This calendar change is not supported.";
  json stored = json::parse(st.text(0), nullptr, false);
  // A stored text that is no object starts from nothing, so the update must then bring title,
  // start and end itself.
  if (!stored.is_object()) stored = json::object();
  // Given fields replace stored ones, and an attendee list is replaced as a whole. The check runs
  // on the merged event: for one stored from 10:00 to 11:00, an update that only moves the start
  // to 11:30 is refused.
  stored.update(event_fields(payload.value("event", json::object())));
  if (auto problem = check_event(stored)) return problem;
  db.prepare(
        "UPDATE sim_calendar_events SET event = ?3, updated_at = ?4 WHERE google_sub = ?1 AND "
        "id = ?2")
      .bind_all(sub, target, stored.dump(), now)
      .run();
  return std::nullopt;
}

}  // namespace qb::sim::calendar
