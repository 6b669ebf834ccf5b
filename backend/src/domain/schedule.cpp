/*
 * Turns schedule text into a rule and a rule into its next due instant. `parse_schedule` splits
 * the text into lower-case words, and the last "at" divides them into a days part and a time part
 * that are parsed separately; if either fails there is no rule. `next_run` keeps no state: it
 * reads the given instant on the zone's local clock, looks for the next match there and converts
 * it back to UTC milliseconds. Passing a result back in gives the run after it.
 */
#include "domain/schedule.hpp"

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <date/tz.h>

#include "domain/time_zones.hpp"

namespace qb::domain {

namespace {

// Commas become words of their own, so "Mon,Tue at 9." gives "mon", ",", "tue", "at", "9". Dots
// are dropped only at the end of the text.
std::vector<std::string> words_of(std::string_view text) {
  std::string cleaned;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ',')
      cleaned += " , ";
    else
      cleaned += static_cast<char>(std::tolower(u));
  }
  while (!cleaned.empty() &&
         (std::isspace(static_cast<unsigned char>(cleaned.back())) || cleaned.back() == '.'))
    cleaned.pop_back();
  std::vector<std::string> words;
  std::string word;
  for (char c : cleaned) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // collected.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Bits count from the right, starting with Sunday: the weekend is bits 0 and 6, the weekdays are
// bits 1 to 5.
constexpr unsigned kWeekdays = 0b0111110;
constexpr unsigned kWeekend = 0b1000001;
constexpr unsigned kEveryDay = 0b1111111;

std::optional<unsigned> day_bit(std::string w) {
  static const char* names[] = {"sunday",   "monday", "tuesday", "wednesday",
                                "thursday", "friday", "saturday"};
  // Only full names take a plural: "mondays" matches, while "mons" and "tues" match nothing.
  if (w.size() > 3 && w.back() == 's') {
    std::string singular = w.substr(0, w.size() - 1);
    for (int i = 0; i < 7; ++i)
      if (singular == names[i]) return 1u << i;
  }
  for (int i = 0; i < 7; ++i) {
    std::string_view name = names[i];
    if (w == name || w == name.substr(0, 3)) return 1u << i;
  }
  return std::nullopt;
}

// The days part, words [0, end).
std::optional<unsigned> parse_days(const std::vector<std::string>& w, std::size_t end) {
  if (end == 0) return std::nullopt;
  auto span = [&](std::initializer_list<const char*> phrase) {
    if (phrase.size() != end) return false;
    std::size_t i = 0;
    for (const char* p : phrase)
      if (w[i++] != p) return false;
    return true;
  };
  // Whole phrases are tried before the list of days, which would refuse "day" or "weekdays" as
  // unknown day names.
  if (span({"daily"}) || span({"every", "day"}) || span({"each", "day"})) return kEveryDay;
  if (span({"weekdays"}) || span({"every", "weekday"}) || span({"on", "weekdays"}) ||
      span({"each", "weekday"}))
    return kWeekdays;
  if (span({"weekends"}) || span({"every", "weekend"}) || span({"on", "weekends"})) return kWeekend;

  std::size_t i = 0;
  if (w[0] == "every" || w[0] == "each" || w[0] == "on") i = 1;
  unsigned days = 0;
  // Days and separators must alternate. "mon, wed and fri" sets bits 1, 3 and 5, giving 2 + 8 + 32
  // = 42; a repeated day changes nothing.
  bool expect_day = true;
  for (; i < end; ++i) {
    if (expect_day) {
      auto bit = day_bit(w[i]);
      if (!bit) return std::nullopt;
      days |= *bit;
      expect_day = false;
    } else {
      if (w[i] != "," && w[i] != "and") return std::nullopt;
      // A comma followed by "and" is one separator, so "mon, wed, and fri" is accepted too.
      if (w[i] == "," && i + 1 < end && w[i + 1] == "and") ++i;
      expect_day = true;
    }
  }
  // Still expecting a day means that the list ended on a separator or held only a word such as
  // "every".
  if (expect_day || days == 0) return std::nullopt;
  return days;
}

std::optional<int> number(std::string_view s) {
  // At most two digits, so the result is 0 to 99; the caller checks the range.
  if (s.empty() || s.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The time part: "9", "09:30", "9am", "9 am", "9:30 pm", "noon", "midnight".
std::optional<std::pair<int, int>> parse_time(std::vector<std::string> w) {
  if (w.size() == 1 && w[0] == "noon") return std::pair{12, 0};
  if (w.size() == 1 && w[0] == "midnight") return std::pair{0, 0};
  std::string text;
  if (w.size() == 2 && (w[1] == "am" || w[1] == "pm"))
    text = w[0] + w[1];
  else if (w.size() == 1)
    text = w[0];
  else
    return std::nullopt;

  std::string meridiem;
  if (text.size() > 2 && (text.ends_with("am") || text.ends_with("pm"))) {
    meridiem = text.substr(text.size() - 2);
    text.resize(text.size() - 2);
  }
  auto colon = text.find(':');
  auto hour = number(text.substr(0, colon));
  std::optional<int> minute = 0;
  if (colon != std::string::npos) {
    auto m = text.substr(colon + 1);
    // Minutes need exactly two digits: "9:05" passes, "9:5" and "9:" do not.
    minute = m.size() == 2 ? number(m) : std::nullopt;
  }
  if (!hour || !minute || *minute > 59) return std::nullopt;
  if (meridiem.empty()) {
    if (*hour > 23) return std::nullopt;
    return std::pair{*hour, *minute};
  }
  if (*hour < 1 || *hour > 12) return std::nullopt;
  // The remainder turns 12 into 0 before the afternoon is added: 12 am is 0, 12 pm is 12 and 9 pm
  // is 21.
  int h = *hour % 12 + (meridiem == "pm" ? 12 : 0);
  return std::pair{h, *minute};
}

// The zone an account's times are read in: its named zone when the time-zone database has it,
// otherwise UTC.
const date::time_zone* zone_of(const std::string& name) {
  if (!name.empty() && is_time_zone(name)) {
    // `locate_zone` throws for a name it can't find; catching that here lets the UTC fallback
    // apply.
    try {
      return date::locate_zone(name);
    } catch (const std::runtime_error&) {
    }
  }
  return date::locate_zone("UTC");
}

// A wall-clock time in a zone as an instant. A time that comes twice (an autumn change) is the
// first of the two; a time skipped by a spring change is read under the offset before it.
date::sys_seconds instant_of(const date::time_zone& zone, date::local_seconds local) {
  // If clocks jump from 02:00 at +1 to 03:00 at +2, a local 02:30 is read at +1, giving 01:30 UTC,
  // which the clock then shows as 03:30.
  return date::sys_seconds{local.time_since_epoch()} - zone.get_info(local).first.offset;
}

}  // namespace

std::optional<ScheduleRule> parse_schedule(std::string_view text) {
  auto w = words_of(text);
  if (w.empty()) return std::nullopt;
  if ((w.size() == 1 && w[0] == "hourly") ||
      (w.size() == 2 && (w[0] == "every" || w[0] == "each") && w[1] == "hour")) {
    return ScheduleRule{ScheduleRule::Kind::Hourly, 0, 0, 0};
  }
  std::size_t at = w.size();
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] == "at") at = i;
  if (at == w.size()) return std::nullopt;
  auto days = parse_days(w, at);
  // Nothing after "at" gives an empty list, which `parse_time` refuses.
  auto time = parse_time(std::vector<std::string>(w.begin() + static_cast<long>(at) + 1, w.end()));
  if (!days || !time) return std::nullopt;
  return ScheduleRule{ScheduleRule::Kind::Daily, *days, time->first, time->second};
}

std::int64_t next_run(const ScheduleRule& rule, std::int64_t after_ms,
                      const std::string& time_zone) {
  using namespace std::chrono;
  const date::time_zone& zone = *zone_of(time_zone);
  // Rounding down can land before `after_ms`, so candidates are compared in milliseconds by
  // `is_after`, not with this value.
  const auto after = floor<seconds>(date::sys_time<milliseconds>{milliseconds{after_ms}});
  const auto offset = zone.get_info(after).offset;
  const date::local_seconds now{after.time_since_epoch() + offset};
  const auto is_after = [&](date::sys_seconds t) {
    return duration_cast<milliseconds>(t.time_since_epoch()).count() > after_ms;
  };
  // Hours are rounded on the local clock: at 14:20 with an offset of +5:30 the next run is 15:00
  // local, 09:30 UTC.
  if (rule.kind == ScheduleRule::Kind::Hourly) {
    // The next full hour of the local clock, under the offset in force now.
    auto next = date::sys_seconds{(floor<hours>(now) + hours{1}).time_since_epoch() - offset};
    while (!is_after(next)) next += hours{1};
    return duration_cast<milliseconds>(next.time_since_epoch()).count();
  }
  const auto today = floor<date::days>(now);
  const auto due_time = hours{rule.hour} + minutes{rule.minute};
  // Eight days are tried, today included. For Mondays at 9:00, asked on a Monday at 10:00, today's
  // time has passed and only the day 7 ahead matches.
  for (int ahead = 0; ahead <= 7; ++ahead) {
    const auto day = today + date::days{ahead};
    // `c_encoding` numbers Sunday as 0, the same order as the bits in `days`.
    if (!(rule.days & (1u << date::weekday{day}.c_encoding()))) continue;
    const auto due = instant_of(zone, day + due_time);
    if (is_after(due)) return duration_cast<milliseconds>(due.time_since_epoch()).count();
  }
  // Unreachable for a rule with at least one day; a week on keeps callers moving.
  return after_ms + 7 * 24 * 3600 * 1000LL;
}

}  // namespace qb::domain
