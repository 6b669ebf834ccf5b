// The schedule grammar, due times in time zones, and the periodic start of recurring tasks.

#include <gtest/gtest.h>

#include <ctime>

#include "chat_support.hpp"
#include "domain/schedule.hpp"

namespace qb::test {
namespace {

using domain::ScheduleRule;
using Kind = ScheduleRule::Kind;

// Each day is one bit with Sunday lowest, so days combine with a bitwise or: the weekdays are
// 2+4+8+16+32 = 62, and Sunday's 1 and Saturday's 64 make 127.
constexpr unsigned kSun = 1, kMon = 2, kTue = 4, kWed = 8, kThu = 16, kFri = 32, kSat = 64;
constexpr unsigned kAll = 127, kWeekdays = kMon | kTue | kWed | kThu | kFri;

ScheduleRule at(unsigned days, int hour, int minute) { return {Kind::Daily, days, hour, minute}; }

// Letter case, repeated spaces and a final full stop make no difference. Twelve-hour times are
// stored on the 24-hour clock: 6:15 pm becomes 18:15, 12 am becomes 0 and 12 pm stays 12.
TEST(Schedule, UnderstoodTexts) {
  const ScheduleRule hourly{Kind::Hourly, 0, 0, 0};
  const std::vector<std::pair<std::string, ScheduleRule>> rows = {
      {"every day at 9:00", at(kAll, 9, 0)},
      {"Daily at 09:00", at(kAll, 9, 0)},
      {"  each   day at 23:59. ", at(kAll, 23, 59)},
      {"every Monday at 9", at(kMon, 9, 0)},
      {"Mondays at 7am", at(kMon, 7, 0)},
      {"on mon, wed and fri at 6:15 pm", at(kMon | kWed | kFri, 18, 15)},
      {"every Tuesday, Thursday, and Saturday at 12 am", at(kTue | kThu | kSat, 0, 0)},
      {"weekdays at 8:30", at(kWeekdays, 8, 30)},
      {"every weekday at 12pm", at(kWeekdays, 12, 0)},
      {"weekends at noon", at(kSat | kSun, 12, 0)},
      {"every Friday at 10 am", at(kFri, 10, 0)},
      {"every Sunday at midnight", at(kSun, 0, 0)},
      {"every hour", hourly},
      {"Hourly", hourly},
  };
  for (const auto& [text, rule] : rows) {
    auto parsed = domain::parse_schedule(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, rule) << text;
  }
}

// The whole text has to be understood, so words left over, such as "UTC" or "in the morning",
// refuse it rather than being ignored. Minutes need two digits, and with am or pm the hour must
// lie between 1 and 12, which rules out both 13 pm and 0 am.
TEST(Schedule, OtherTextsNeverRunByThemselves) {
  for (const char* text :
       {"", "   ", "every day", "at 9", "every other Monday at 9", "first Monday of the month at 9",
        "every day at 24:00", "every day at 9:60", "every day at 9:5", "every day at 13 pm",
        "every day at 0 am", "every Funday at 9", "every Monday and at 9", "every Monday, at 9",
        "every day at 9 in the morning", "every 2 hours", "tomorrow at 9",
        "every day at 9:00 UTC"}) {
    EXPECT_FALSE(domain::parse_schedule(text).has_value()) << text;
  }
}

std::int64_t utc(const char* text) {
  std::tm tm{};
  EXPECT_NE(strptime(text, "%Y-%m-%dT%H:%M:%SZ", &tm), nullptr) << text;
  // timegm reads the fields as UTC whatever zone the test machine is in, where mktime would shift
  // them; the result is in milliseconds.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

// The next run is strictly later than the given moment: asked at exactly 09:00:00, a daily rule
// answers the following day. The rule is read in the zone's local time, so 10 am in Berlin is
// 08:00Z in June and 09:00Z in January. Full hours are local as well: 15:06:40Z is 20:36:40 in
// Kolkata, whose next full hour, 21:00, is 15:30Z.
TEST(Schedule, NextRun) {
  struct Row {
    const char* schedule;
    const char* zone;
    const char* after;
    const char* expected;
  };
  // 2025-06-15 is a Sunday.
  const Row rows[] = {
      {"every day at 9:00", "UTC", "2025-06-15T15:06:40Z", "2025-06-16T09:00:00Z"},
      {"daily at 09:00", "UTC", "2025-06-16T08:59:59Z", "2025-06-16T09:00:00Z"},
      {"daily at 09:00", "UTC", "2025-06-16T09:00:00Z", "2025-06-17T09:00:00Z"},
      {"every Monday at 9", "UTC", "2025-06-15T15:06:40Z", "2025-06-16T09:00:00Z"},
      {"every Monday at 9", "UTC", "2025-06-16T09:00:00Z", "2025-06-23T09:00:00Z"},
      {"weekdays at 8:30", "UTC", "2025-06-20T09:00:00Z", "2025-06-23T08:30:00Z"},
      {"every day at 23:30", "UTC", "2025-12-31T23:45:00Z", "2026-01-01T23:30:00Z"},
      {"every Friday at 10 am", "Europe/Berlin", "2025-06-15T15:06:40Z", "2025-06-20T08:00:00Z"},
      {"every Friday at 10 am", "Europe/Berlin", "2025-01-01T00:00:00Z", "2025-01-03T09:00:00Z"},
      // Local Monday 01:00 in Tokyo is still Sunday in UTC.
      {"every Monday at 1", "Asia/Tokyo", "2025-06-15T00:00:00Z", "2025-06-15T16:00:00Z"},
      {"every hour", "UTC", "2025-06-15T15:06:40Z", "2025-06-15T16:00:00Z"},
      {"every hour", "UTC", "2025-06-15T16:00:00Z", "2025-06-15T17:00:00Z"},
      {"hourly", "Asia/Kolkata", "2025-06-15T15:06:40Z", "2025-06-15T15:30:00Z"},
      // Across the spring change in New York (2025-03-09 02:00 EST -> 03:00 EDT).
      {"every day at 9:00", "America/New_York", "2025-03-08T15:00:00Z", "2025-03-09T13:00:00Z"},
      {"every day at 9:00", "America/New_York", "2025-03-07T15:00:00Z", "2025-03-08T14:00:00Z"},
      // 02:30 does not exist that day: it is taken under the offset before the change.
      {"every day at 2:30", "America/New_York", "2025-03-09T05:00:00Z", "2025-03-09T07:30:00Z"},
      // 01:30 comes twice on the autumn change (2025-11-02); after the first it is tomorrow's.
      {"every day at 1:30", "America/New_York", "2025-11-02T05:30:00Z", "2025-11-03T06:30:00Z"},
      {"every day at 1:30", "America/New_York", "2025-11-02T04:00:00Z", "2025-11-02T05:30:00Z"},
      // An unknown or empty zone is UTC.
      {"every day at 9:00", "Mars/Olympus_Mons", "2025-06-15T15:06:40Z", "2025-06-16T09:00:00Z"},
      {"every day at 9:00", "", "2025-06-15T15:06:40Z", "2025-06-16T09:00:00Z"},
  };
  for (const auto& row : rows) {
    auto rule = domain::parse_schedule(row.schedule);
    ASSERT_TRUE(rule.has_value()) << row.schedule;
    // Compared as text so that a failure shows dates instead of millisecond counts.
    EXPECT_EQ(iso8601(domain::next_run(*rule, utc(row.after), row.zone)),
              iso8601(utc(row.expected)))
        << row.schedule << " in " << row.zone << " after " << row.after;
  }
}

json task(const std::string& id, const std::string& schedule) {
  return {{"id", id},
          {"agentId", "a1"},
          {"title", "Task " + id},
          {"instructions", "Call the supplier to confirm delivery."},
          {"schedule", schedule}};
}

// Counts the stored rows directly, whatever their status, so a second start for the same due time
// would show even after the first has finished.
std::int64_t recurring_requests(Harness& h) {
  return h.app().store().read([](store::Database& db) {
    auto q = db.prepare("SELECT COUNT(*) FROM chat_requests WHERE id LIKE 'recurring-%'");
    q.step();
    return q.integer(0);
  });
}

TEST(Scheduler, StartsEachDueTimeOnceAcrossChecksAndRestarts) {
  // Declared outside the inner scope because both harnesses use it; the first is destroyed at the
  // end of that scope, before the second opens the same data.
  TempDir data;
  std::int64_t stopped_at = 0;
  {
    Harness h(true, data.path());
    // The clock starts at 2025-06-15T15:06:40Z. The account lives in Berlin (UTC+2 in June).
    ChatAccount a(h, "sched@example.com");
    auto settings = settings_document();
    settings["preferences"]["timezone"] = "Europe/Berlin";
    a.put("product", settings);
    // The second task's schedule cannot be parsed, so it must not start; the counts of one below
    // cover that too.
    a.put("recurring", json::array({task("r1", "every day at 19:30"), task("r2", "now and then")}));
    EXPECT_TRUE(h.app().scheduler().check().empty()) << "a newly seen task waits for its due time";

    h.clock().advance_ms(2 * kHour + 23 * kMinute);  // 17:29:40Z, 19:29:40 in Berlin
    EXPECT_TRUE(h.app().scheduler().check().empty());
    h.clock().advance_ms(30 * kSecond);  // 19:30:10 in Berlin
    auto started = h.app().scheduler().check();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].rfind("recurring-r1-", 0), 0u);
    // The run goes on after check returns, so its status is read only once the assistant is idle.
    h.app().assistant().wait_idle();
    auto ran = a.request(started[0]);
    EXPECT_EQ(ran["status"], "completed");
    EXPECT_EQ(ran["input"], task("r1", "")["instructions"]);

    h.clock().advance_ms(30 * kSecond);
    EXPECT_TRUE(h.app().scheduler().check().empty()) << "one due time starts once";
    EXPECT_EQ(recurring_requests(h), 1);
    // Now 17:30:40Z, forty seconds after the due time.
    stopped_at = h.clock().now_ms();
  }

  // After a restart the due time already started is not started again.
  Harness h(true, data.path());
  // The new harness has its own clock, which is moved up to the moment the first one stopped.
  h.clock().advance_ms(stopped_at - h.clock().now_ms());
  EXPECT_TRUE(h.app().scheduler().check().empty());
  // Days missed while stopped are caught up with one run, and then the schedule goes on.
  h.clock().advance_ms(3 * kDay);
  // Three due times have passed, on 16, 17 and 18 June, and still only one run starts.
  EXPECT_EQ(h.app().scheduler().check().size(), 1u);
  EXPECT_TRUE(h.app().scheduler().check().empty());
  h.app().assistant().wait_idle();
  EXPECT_EQ(recurring_requests(h), 2);
  // The development route finds nothing to do, since the check above has already dealt with what
  // was due.
  EXPECT_EQ(h.post("/dev/recurring/check", json::object()).body["requestIds"], json::array());
  h.clock().advance_ms(kDay);
  auto by_request = h.post("/dev/recurring/check", json::object());
  ASSERT_EQ(by_request.status, 200) << by_request.raw;
  EXPECT_EQ(by_request.body["requestIds"].size(), 1u);
  // Lets the last run finish before the harness and its data directory are destroyed.
  h.app().assistant().wait_idle();
}

}  // namespace
}  // namespace qb::test
