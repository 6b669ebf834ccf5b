/*
 * Reads the system time as epoch milliseconds, and turns such values into UTC text or moves them
 * to a month boundary; the formatters and month_start share one conversion to calendar fields, so
 * the host's time zone plays no part.
 */
#include "util/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qb {

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static std::tm utc(std::int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::string iso8601(std::int64_t ms) {
  std::tm tm = utc(ms);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

std::string rfc2822(std::int64_t ms) {
  std::tm tm = utc(ms);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string compact_timestamp(std::int64_t ms) {
  std::tm tm = utc(ms);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Counting in months since 1900 carries the offset across years: June 2025 moved by -6 gives 125 *
// 12 + 5 - 6 = 1499, hence year 124 and month 11, December 2024.
std::int64_t month_start(std::int64_t ms, int month_offset) {
  std::tm tm = utc(ms);
  int months = tm.tm_year * 12 + tm.tm_mon + month_offset;
  std::tm start{};
  start.tm_year = months / 12;
  start.tm_mon = months % 12;
  start.tm_mday = 1;
  return static_cast<std::int64_t>(timegm(&start)) * 1000;
}

}  // namespace qb
