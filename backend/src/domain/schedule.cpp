#include "domain/schedule.hpp"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "domain/time_zones.hpp"

namespace qb::domain {

namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::string cleaned;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ',') cleaned += " , ";
    else cleaned += static_cast<char>(std::tolower(u));
  }
  while (!cleaned.empty() && (std::isspace(static_cast<unsigned char>(cleaned.back())) ||
                              cleaned.back() == '.'))
    cleaned.pop_back();
  std::vector<std::string> words;
  std::string word;
  for (char c : cleaned) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

constexpr unsigned kWeekdays = 0b0111110;
constexpr unsigned kWeekend = 0b1000001;
constexpr unsigned kEveryDay = 0b1111111;

std::optional<unsigned> day_bit(std::string w) {
  static const char* names[] = {"sunday",   "monday", "tuesday", "wednesday",
                                "thursday", "friday", "saturday"};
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
  if (span({"daily"}) || span({"every", "day"}) || span({"each", "day"})) return kEveryDay;
  if (span({"weekdays"}) || span({"every", "weekday"}) || span({"on", "weekdays"}) ||
      span({"each", "weekday"}))
    return kWeekdays;
  if (span({"weekends"}) || span({"every", "weekend"}) || span({"on", "weekends"})) return kWeekend;

  std::size_t i = 0;
  if (w[0] == "every" || w[0] == "each" || w[0] == "on") i = 1;
  unsigned days = 0;
  bool expect_day = true;
  for (; i < end; ++i) {
    if (expect_day) {
      auto bit = day_bit(w[i]);
      if (!bit) return std::nullopt;
      days |= *bit;
      expect_day = false;
    } else {
      if (w[i] != "," && w[i] != "and") return std::nullopt;
      if (w[i] == "," && i + 1 < end && w[i + 1] == "and") ++i;
      expect_day = true;
    }
  }
  if (expect_day || days == 0) return std::nullopt;
  return days;
}

std::optional<int> number(std::string_view s) {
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
  if (w.size() == 2 && (w[1] == "am" || w[1] == "pm")) text = w[0] + w[1];
  else if (w.size() == 1) text = w[0];
  else return std::nullopt;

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
    minute = m.size() == 2 ? number(m) : std::nullopt;
  }
  if (!hour || !minute || *minute > 59) return std::nullopt;
  if (meridiem.empty()) {
    if (*hour > 23) return std::nullopt;
    return std::pair{*hour, *minute};
  }
  if (*hour < 1 || *hour > 12) return std::nullopt;
  int h = *hour % 12 + (meridiem == "pm" ? 12 : 0);
  return std::pair{h, *minute};
}

// Local-time conversions in a named zone. The C library keeps one current zone per process,
// so every use switches it under this lock and puts the previous one back.
std::mutex zone_mutex;

template <class F>
auto in_zone(const std::string& time_zone, F&& f) {
  std::string zone = "UTC";
  if (!time_zone.empty() && is_time_zone(time_zone) &&
      std::filesystem::is_regular_file(std::filesystem::path("/usr/share/zoneinfo") / time_zone))
    zone = time_zone;
  std::lock_guard lock(zone_mutex);
  const char* old = std::getenv("TZ");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", (":" + zone).c_str(), 1);
  tzset();
  struct Restore {
    std::optional<std::string>& saved;
    ~Restore() {
      if (saved) setenv("TZ", saved->c_str(), 1);
      else unsetenv("TZ");
      tzset();
    }
  } restore{saved};
  return f();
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
  auto time = parse_time(std::vector<std::string>(w.begin() + static_cast<long>(at) + 1, w.end()));
  if (!days || !time) return std::nullopt;
  return ScheduleRule{ScheduleRule::Kind::Daily, *days, time->first, time->second};
}

std::int64_t next_run(const ScheduleRule& rule, std::int64_t after_ms, const std::string& time_zone) {
  std::time_t after = static_cast<std::time_t>(after_ms >= 0 ? after_ms / 1000 : (after_ms - 999) / 1000);
  return in_zone(time_zone, [&]() -> std::int64_t {
    std::tm now{};
    localtime_r(&after, &now);
    if (rule.kind == ScheduleRule::Kind::Hourly) {
      std::int64_t local = static_cast<std::int64_t>(after) + now.tm_gmtoff;
      std::int64_t next = (local / 3600 + 1) * 3600 - now.tm_gmtoff;
      while (next * 1000 <= after_ms) next += 3600;
      return next * 1000;
    }
    int now_minutes = now.tm_hour * 60 + now.tm_min;
    int due_minutes = rule.hour * 60 + rule.minute;
    for (int offset = 0; offset <= 7; ++offset) {
      std::tm day{};
      day.tm_year = now.tm_year;
      day.tm_mon = now.tm_mon;
      day.tm_mday = now.tm_mday + offset;
      day.tm_hour = 12;
      day.tm_isdst = -1;
      mktime(&day);  // normalises the date and gives its weekday
      if (!(rule.days & (1u << day.tm_wday))) continue;
      if (offset == 0 && due_minutes <= now_minutes) continue;
      std::tm due{};
      due.tm_year = day.tm_year;
      due.tm_mon = day.tm_mon;
      due.tm_mday = day.tm_mday;
      due.tm_hour = rule.hour;
      due.tm_min = rule.minute;
      due.tm_isdst = -1;
      std::time_t t = mktime(&due);
      // A wall-clock time repeated by an autumn change: the first of the two.
      std::time_t earlier = t - 3600;
      std::tm check{};
      localtime_r(&earlier, &check);
      if (check.tm_mday == due.tm_mday && check.tm_hour == rule.hour && check.tm_min == rule.minute &&
          static_cast<std::int64_t>(earlier) * 1000 > after_ms)
        t = earlier;
      if (static_cast<std::int64_t>(t) * 1000 > after_ms) return static_cast<std::int64_t>(t) * 1000;
    }
    // Unreachable for a rule with at least one day; a week on keeps callers moving.
    return after_ms + 7 * 24 * 3600 * 1000LL;
  });
}

}  // namespace qb::domain
