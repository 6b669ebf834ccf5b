#pragma once
// The schedule text of a recurring task, as far as the service runs it by itself. Only a small
// grammar is understood (matched without regard to case, blanks collapsed, a final "." ignored):
//
//   every hour | hourly                                   -> on the hour, every hour
//   DAYS at TIME                                          -> on those days at that time
//
//   DAYS: every day | each day | daily | weekdays | every weekday | on weekdays
//         | weekends | every weekend | on weekends
//         | [every | each | on] DAY [, DAY]* [and DAY]   (DAY: monday or mon, plural "mondays" too)
//   TIME: H | H:MM (0:00-23:59) | H am|pm | H:MM am|pm (1-12, blank before am/pm optional)
//         | noon | midnight
//
// Anything else (for example "every other week", "first Monday of the month", "at 9") yields no
// rule and never runs by itself; it still runs on demand.
//
// Times are wall-clock times in an IANA time zone, read from the system's zone database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qb::domain {

struct ScheduleRule {
  enum class Kind { Hourly, Daily };
  Kind kind = Kind::Daily;
  unsigned days = 0;  // Daily: bit 0 = Sunday ... bit 6 = Saturday
  int hour = 0;       // Daily: 0-23
  int minute = 0;     // Daily: 0-59

  bool operator==(const ScheduleRule&) const = default;
};

std::optional<ScheduleRule> parse_schedule(std::string_view text);

// The first due time strictly after `after_ms` (milliseconds since the epoch), with wall-clock
// times taken in `time_zone` (an IANA name; an unknown or empty name means UTC). A wall-clock
// time that a daylight-saving change skips is taken as the same time under the offset before
// the change (so it runs once, shifted by the change); one that an autumn change repeats is
// taken at its first occurrence.
std::int64_t next_run(const ScheduleRule& rule, std::int64_t after_ms,
                      const std::string& time_zone);

}  // namespace qb::domain
