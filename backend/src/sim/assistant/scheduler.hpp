#pragma once
// Starts recurring tasks by their schedule. A check looks at every account's `recurring`
// document and starts each task whose next due time (domain/schedule.hpp, in the account's time
// zone from the settings document, else UTC) has come, as a run of Runner::run_recurring. The
// last due time started is kept per task in the database before the run starts, so each due
// time starts at most once, also across restarts. A task seen for the first time, or whose
// schedule text changed, starts counting from the check that sees it. Due times missed while
// the service was stopped are caught up with one run, whatever their number.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/document_store.hpp"
#include "sim/assistant/runner.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::sim::assistant {

class Scheduler {
 public:
  Scheduler(store::Store& store, data::DocumentStore& documents, Runner& runner,
            const Clock& clock);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Checks every `interval` of steady time on a thread of its own until destroyed.
  void start(std::chrono::milliseconds interval);
  // One check now, on the service's clock. Answers the ids of the requests it started.
  std::vector<std::string> check();

 private:
  store::Store& store_;
  data::DocumentStore& documents_;
  Runner& runner_;
  const Clock& clock_;

  std::mutex check_mutex_;  // one check at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qb::sim::assistant
