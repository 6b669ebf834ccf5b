#include "sim/assistant/calendar_proposals.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>

#include "sim/assistant/intent.hpp"
#include "util/text.hpp"

namespace qb::sim::assistant {

using nlohmann::json;
namespace chr = std::chrono;

namespace {

constexpr const char* kNotConnected =
    "Google Calendar is not connected, so I cannot change it. Connect it under **Settings → "
    "Connectors**, switch **Activate Calendar** on, and ask again.";

std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& list_of(const json& object, const char* name) {
  static const json empty = json::array();
  if (!object.is_object() || !object.contains(name) || !object[name].is_array()) return empty;
  return object[name];
}

bool has(const std::string& s, const std::string& word) {
  return s.find(word) != std::string::npos;
}

std::optional<chr::year_month_day> parse_day(const std::string& iso) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  chr::year_month_day day{chr::year{y}, chr::month{m}, chr::day{d}};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::string format_day(chr::year_month_day day) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return out;
}

// "today", "tomorrow", a weekday (the next one after today) or an ISO date in the message.
std::optional<std::string> day_in(const std::string& lower, const std::string& today) {
  static const std::regex iso(R"(\b(\d{4}-\d{2}-\d{2})\b)");
  std::smatch m;
  if (std::regex_search(lower, m, iso) && parse_day(m.str(1))) return m.str(1);
  auto base = parse_day(today);
  if (!base) return std::nullopt;
  chr::sys_days days{*base};
  if (has(lower, "tomorrow")) return format_day(chr::year_month_day{days + chr::days{1}});
  if (has(lower, "today")) return today;
  static const std::array names = {"sunday",   "monday", "tuesday", "wednesday",
                                   "thursday", "friday", "saturday"};
  for (unsigned i = 0; i < names.size(); ++i) {
    if (!has(lower, names[i])) continue;
    auto ahead = (chr::weekday{i} - chr::weekday{days}).count();
    return format_day(chr::year_month_day{days + chr::days{ahead == 0 ? 7 : ahead}});
  }
  return std::nullopt;
}

// "at 10", "at 9:30", "at 3pm", "at 10:15 am", "at noon" as minutes after midnight.
std::optional<int> time_in(const std::string& lower) {
  if (has(lower, "at noon")) return 12 * 60;
  static const std::regex clock(R"(\bat (\d{1,2})(?::(\d{2}))?\s*(am|pm)?\b)");
  std::smatch m;
  if (!std::regex_search(lower, m, clock)) return std::nullopt;
  int hour = std::stoi(m.str(1)), minute = m[2].matched ? std::stoi(m.str(2)) : 0;
  if (m[3].matched) {
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (m.str(3) == "pm" ? 12 : 0);
  }
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

int minutes_in(const std::string& lower, int fallback) {
  static const std::regex length(R"(\bfor (\d{1,3}) ?(minutes?|mins?|hours?|h)\b)");
  std::smatch m;
  if (!std::regex_search(lower, m, length)) return fallback;
  int n = std::stoi(m.str(1));
  int minutes = m.str(2)[0] == 'h' ? n * 60 : n;
  return minutes >= 5 && minutes <= 24 * 60 ? minutes : fallback;
}

std::string local_time(const std::string& day, int minutes) {
  auto base = parse_day(day);
  chr::sys_days days{*base};
  days += chr::days{minutes / (24 * 60)};
  minutes %= 24 * 60;
  char out[32];
  std::snprintf(out, sizeof out, "%sT%02d:%02d:00", format_day(chr::year_month_day{days}).c_str(),
                minutes / 60, minutes % 60);
  return out;
}

int minutes_of(const std::string& local) {
  int h = 0, m = 0;
  if (local.size() < 16 || std::sscanf(local.c_str() + 11, "%2d:%2d", &h, &m) != 2) return 0;
  return h * 60 + m;
}

std::vector<std::string> emails_in(const std::string& text) {
  static const std::regex email(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), email), end; it != end; ++it)
    out.push_back(it->str());
  return out;
}

// The secondary calendar the message names ("the Bookings calendar"), else the primary one.
json calendar_named(const json& calendar, const std::string& lower) {
  for (const auto& c : list_of(calendar, "calendars")) {
    if (string_of(c, "id") == "primary") continue;
    if (has(lower, qb::text::to_lower(string_of(c, "name")))) return c;
  }
  for (const auto& c : list_of(calendar, "calendars"))
    if (string_of(c, "id") == "primary") return c;
  return nullptr;
}

// The event whose title the message mentions.
json event_named(const json& calendar, const std::string& lower) {
  for (const auto& e : list_of(calendar, "events")) {
    auto summary = qb::text::to_lower(string_of(e, "summary"));
    if (!summary.empty() && has(lower, summary)) return e;
  }
  return nullptr;
}

// The words after the verb up to the first word that starts the when, who or where.
std::string summary_in(const std::string& text, const std::string& verb) {
  auto lower = qb::text::to_lower(text);
  auto start = lower.find(verb);
  if (start == std::string::npos) return "";
  std::string rest = text.substr(start + verb.size());
  static const std::regex stop(
      R"(\s(on|at|today|tomorrow|next|for|with|in|to my|into|from|this|monday|tuesday|wednesday|thursday|friday|saturday|sunday|\d{4}-\d{2}-\d{2})\b)",
      std::regex::icase);
  std::smatch m;
  if (std::regex_search(rest, m, stop))
    rest = rest.substr(0, static_cast<std::size_t>(m.position(0)));
  rest = qb::text::trim(rest);
  static const std::regex filler(R"(^(a|an|the|new|calendar|event|appointment|called|named)\s+)",
                                 std::regex::icase);
  for (std::string before; before != rest;) {
    before = rest;
    rest = std::regex_replace(rest, filler, "");
  }
  if (!rest.empty()) rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  return rest;
}

std::string zone_of(const json& agent) {
  auto zone = agent.is_object() ? string_of(agent.value("phone", json()), "timezone") : "";
  return zone.empty() ? "UTC" : zone;
}

int appointment_minutes(const json& agent) {
  json phone = agent.is_object() ? agent.value("phone", json()) : json();
  if (phone.is_object() && phone.contains("appointmentMinutes") &&
      phone["appointmentMinutes"].is_number_integer())
    return phone["appointmentMinutes"].get<int>();
  return 30;
}

json payload(const json& calendar, const char* operation, const std::string& title,
             const json& target) {
  return {{"type", "calendar"},
          {"title", title},
          {"operation", operation},
          {"calendarId", string_of(target, "id").empty() ? "primary" : string_of(target, "id")},
          {"accountEmail", string_of(calendar, "email")}};
}

std::string overview(const json& calendar) {
  std::string out = "Connected to **" + string_of(calendar, "email") +
                    "** (the local test Google " + "Calendar).\n\n";
  const auto& events = list_of(calendar, "events");
  if (events.empty()) {
    out += "There are no events yet.\n\n";
  } else {
    out += "| Event | Start | End |\n|---|---|---|\n";
    for (const auto& e : events)
      out += "| " + string_of(e, "summary") + " | " + string_of(e, "start") + " | " +
             string_of(e, "end") + " |\n";
    out += "\n";
  }
  return out +
         "Ask me, for example: *add Dentist check-up tomorrow at 10 to my calendar*, *move Dentist "
         "check-up to Friday at 14:00*, *delete the event Dentist check-up*, or *share my calendar "
         "with sam@example.com*.";
}

}  // namespace

Drafted calendar_change(const json& calendar, const json& agent, const json& memories,
                        const std::string& text, const std::string& today, bool calendar_intent) {
  if (!calendar.is_object()) return {nullptr, kNotConnected};
  const std::string lower = lowered(text);
  const json target = calendar_named(calendar, lower);
  const std::string zone = zone_of(agent);

  // The calendar an agent books appointments into is one of its phone settings.
  if (has(lower, "for bookings") || has(lower, "for appointments")) {
    std::string id = string_of(target, "id");
    json changes = {{"phone", {{"calendarAccess", true}, {"calendarId", id}}}};
    Drafted drafted = agent_change(agent, changes, memories);
    if (!drafted.payload.is_null())
      drafted.payload["phoneResourceNames"]["calendar:" + id] = string_of(target, "name");
    return drafted;
  }
  if (has(lower, "share")) {
    auto emails = emails_in(text);
    if (emails.empty())
      return {nullptr, "Who should I share the calendar with? Give me their e-mail address."};
    json p = payload(calendar, "shareCalendar", "Share " + string_of(target, "name") + "?", target);
    p["email"] = emails.front();
    p["role"] = has(lower, "edit") || has(lower, "writer") ? "writer" : "reader";
    return {p, "I would share this calendar. Nothing changes until you approve it."};
  }
  bool removing = has(lower, "delete") || has(lower, "remove") || has(lower, "cancel");
  json event = event_named(calendar, lower);
  if (removing && event.is_null() && string_of(target, "id") != "primary" &&
      has(lower, "calendar") && !has(lower, "event")) {
    return {payload(calendar, "deleteCalendar",
                    "Delete the " + string_of(target, "name") + " calendar?", target),
            "I would delete this calendar. Nothing changes until you approve it."};
  }
  if (removing) {
    if (event.is_null()) return {nullptr, "I could not find that event in your calendar."};
    json p = payload(calendar, "deleteEvent", "Delete " + string_of(event, "summary") + "?",
                     {{"id", string_of(event, "calendarId")}});
    p["eventId"] = string_of(event, "id");
    return {p, "I would delete this event. Nothing changes until you approve it."};
  }
  auto day = day_in(lower, today);
  auto start = time_in(lower);
  if ((has(lower, "move") || has(lower, "reschedule")) && !event.is_null()) {
    auto old_start = string_of(event, "start"), old_end = string_of(event, "end");
    int length = std::max(5, minutes_of(old_end) - minutes_of(old_start));
    if (!day) day = old_start.substr(0, 10);
    if (!start) start = minutes_of(old_start);
    json changed = event;
    for (const char* internal : {"id", "calendarId"}) changed.erase(internal);
    changed["start"] = local_time(*day, *start);
    changed["end"] = local_time(*day, *start + length);
    json p = payload(calendar, "updateEvent", "Move " + string_of(event, "summary") + "?",
                     {{"id", string_of(event, "calendarId")}});
    p["eventId"] = string_of(event, "id");
    p["event"] = changed;
    return {p, "I would move this event. Nothing changes until you approve it."};
  }
  std::vector<std::string> verbs;
  for (const char* verb : {"add ", "book ", "schedule ", "create ", "put "})
    if (has(lower, verb)) verbs.push_back(verb);
  // "Dentist check-up tomorrow at 10" answers the calendar intent's question by itself.
  if (verbs.empty() && calendar_intent && day && start) verbs.push_back("");
  for (const auto& verb : verbs) {
    auto summary = summary_in(text, verb);
    if (summary.empty() || !day || !start) {
      return {nullptr,
              "Tell me the event's title, day and time, for example *add Dentist check-up "
              "tomorrow at 10 to my calendar*."};
    }
    json details = {
        {"summary", summary},
        {"start", local_time(*day, *start)},
        {"end", local_time(*day, *start + minutes_in(lower, appointment_minutes(agent)))},
        {"timeZone", zone}};
    auto attendees = emails_in(text);
    if (!attendees.empty()) details["attendees"] = attendees;
    json p = payload(calendar, "createEvent", "Add " + summary + " to Google Calendar?", target);
    p["event"] = details;
    return {p, "I would add this event. Nothing changes until you approve it."};
  }
  return {nullptr, overview(calendar)};
}

}  // namespace qb::sim::assistant
