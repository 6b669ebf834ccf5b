/*
 * Starts each user's recurring tasks when their schedules come due. A background thread wakes
 * after every interval and runs a check, which can also be called directly; a mutex keeps two
 * checks from overlapping. For each user the check reads the task list and time zone, claims a due
 * time in a write transaction, and only then hands the task to the runner. The recurring_runs
 * table carries the progress from one check to the next, and rows whose task is gone are removed
 * at the end of each user's turn.
 */
#include "sim/assistant/scheduler.hpp"

#include <algorithm>
#include <set>

#include "domain/schedule.hpp"
#include "util/log.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

std::string account_time_zone(const json& product) {
  if (product.is_object()) {
    auto prefs = product.find("preferences");
    if (prefs != product.end() && prefs->is_object()) {
      auto tz = prefs->find("timezone");
      if (tz != prefs->end() && tz->is_string()) return tz->get<std::string>();
    }
  }
  return "UTC";
}

// Records the due time to start for, or nothing when the task is not due. Runs in the write
// transaction that also moves `last_due`, so two checks cannot both start one due time.
bool claim(store::Database& db, const std::string& user_id, const std::string& task_id,
           const std::string& schedule, const domain::ScheduleRule& rule,
           const std::string& time_zone, std::int64_t now) {
  auto row = db.prepare(
      "SELECT schedule, last_due FROM recurring_runs WHERE user_id = ?1 AND task_id = ?2");
  row.bind_all(user_id, task_id);
  // A new task or a changed schedule text only records the current time, so nothing starts before
  // the first due time after this check.
  if (!row.step() || row.text(0) != schedule) {
    db.prepare(
          "INSERT INTO recurring_runs (user_id, task_id, schedule, last_due) VALUES (?1, ?2, ?3, "
          "?4) "
          "ON CONFLICT (user_id, task_id) DO UPDATE SET schedule = ?3, last_due = ?4")
        .bind_all(user_id, task_id, schedule, now)
        .run();
    return false;
  }
  std::int64_t due = domain::next_run(rule, row.integer(1), time_zone);
  if (due > now) return false;
  // Every rule repeats within a week, so a long absence is caught up from the last week on.
  std::int64_t latest = due;
  // After a longer gap, counting resumes eight days back. The next due time from there is at most
  // a week later, so it still lies before now.
  if (now - latest > 8 * kDay) latest = domain::next_run(rule, now - 8 * kDay, time_zone);
  // Moves to the last due time that is not in the future. For a daily 09:00 task last started on
  // Monday and checked on Thursday at 10:00, `due` is Tuesday and the loop ends on Thursday, so
  // one run covers all three days.
  for (auto next = domain::next_run(rule, latest, time_zone); next <= now;
       next = domain::next_run(rule, latest, time_zone))
    latest = next;
  db.prepare("UPDATE recurring_runs SET last_due = ?3 WHERE user_id = ?1 AND task_id = ?2")
      .bind_all(user_id, task_id, latest)
      .run();
  return true;
}

}  // namespace

Scheduler::Scheduler(store::Store& store, data::DocumentStore& documents, Runner& runner,
                     const Clock& clock)
    : store_(store), documents_(documents), runner_(runner), clock_(clock) {}

Scheduler::~Scheduler() {
  {
    // Set under the mutex so that the thread cannot miss the change between testing `stopping_`
    // and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Scheduler::start(std::chrono::milliseconds interval) {
  // A second call, or an interval of zero or less, does nothing. The first check comes one
  // interval after the start.
  if (thread_.joinable() || interval.count() <= 0) return;
  thread_ = std::thread([this, interval] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (wake_.wait_for(lock, interval, [this] { return stopping_; })) break;
      // Released during the check, so the destructor can set `stopping_` meanwhile; its join then
      // waits for the check to end.
      lock.unlock();
      // An exception that left the thread function would end the whole process.
      try {
        check();
      } catch (const std::exception& e) {
        log::error(std::string("recurring task check failed: ") + e.what());
      }
      lock.lock();
    }
  });
}

std::vector<std::string> Scheduler::check() {
  std::lock_guard guard(check_mutex_);
  std::vector<std::string> users = store_.read([](store::Database& db) {
    std::vector<std::string> ids;
    auto q = db.prepare("SELECT id FROM users ORDER BY id");
    while (q.step()) ids.push_back(q.text(0));
    return ids;
  });
  std::vector<std::string> started;
  for (const auto& user_id : users) {
    auto recurring = documents_.read(user_id, "recurring").value;
    std::string time_zone = account_time_zone(documents_.read(user_id, "product").value);
    std::set<std::string> present;
    if (recurring.is_array()) {
      for (const auto& task : recurring) {
        if (!task.is_object() || !task.contains("id") || !task["id"].is_string() ||
            !task.contains("schedule") || !task["schedule"].is_string())
          continue;
        auto task_id = task["id"].get<std::string>();
        auto schedule = task["schedule"].get<std::string>();
        // Noted before the schedule is parsed, so a task with an unreadable schedule keeps its
        // row.
        present.insert(task_id);
        auto rule = domain::parse_schedule(schedule);
        if (!rule) continue;
        std::int64_t now = clock_.now_ms();
        bool due = store_.write([&](store::Database& db) {
          return claim(db, user_id, task_id, schedule, *rule, time_zone, now);
        });
        // The claim is already stored here, so a run that fails is not started again for the same
        // due time.
        if (due) started.push_back(runner_.run_recurring(user_id, task));
      }
    }
    // Forget tasks that are gone, so one created again later under the same id starts afresh.
    store_.write([&](store::Database& db) {
      std::vector<std::string> gone;
      auto q = db.prepare("SELECT task_id FROM recurring_runs WHERE user_id = ?1");
      q.bind_all(user_id);
      while (q.step())
        if (!present.count(q.text(0))) gone.push_back(q.text(0));
      for (const auto& id : gone)
        db.prepare("DELETE FROM recurring_runs WHERE user_id = ?1 AND task_id = ?2")
            .bind_all(user_id, id)
            .run();
      return 0;
    });
  }
  return started;
}

}  // namespace qb::sim::assistant
