#pragma once
// Runs chat requests through the simulated assistant, and approved actions, on a small worker
// pool. A request moves queued -> running -> completed | failed (or cancelled when stopped);
// its reply is written in several increments with a short pause between them, so a client
// following the event stream sees it grow. The pause and a forced failure are development
// controls.

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "data/agent_jobs.hpp"
#include "data/conversations.hpp"
#include "data/document_store.hpp"
#include "data/file_store.hpp"
#include "data/learned_facts.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::sim::assistant {

class Runner {
 public:
  Runner(data::Conversations& conversations, data::AgentJobs& jobs, data::FileStore& files,
         data::DocumentStore& documents, data::LearnedFacts& facts, store::Store& store,
         const Clock& clock);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts work on a stored, queued request.
  void submit(const std::string& user_id, const std::string& request_id);
  // Stops a queued or running request: it ends "cancelled" with what it wrote so far. False
  // when it had already finished.
  bool stop(const std::string& user_id, const std::string& request_id);
  // Runs an approved (queued) action.
  void execute(const std::string& user_id, const std::string& job_id,
               std::optional<bool> share_with_calls);
  // Starts a run of a recurring task (its entry of `recurring`) now. Answers the request id.
  std::string run_recurring(const std::string& user_id, const nlohmann::json& task);

  // Development controls.
  void fail_next(std::string message);
  void set_step_delay_ms(int ms);
  int step_delay_ms() const { return step_delay_ms_.load(); }

  // Waits until no work is pending (tests).
  void wait_idle();

 private:
  data::Conversations& conversations_;
  data::AgentJobs& jobs_;
  data::FileStore& files_;
  data::DocumentStore& documents_;
  data::LearnedFacts& facts_;
  store::Store& store_;
  const Clock& clock_;

  std::atomic<int> step_delay_ms_{40};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  int pending_ = 0;
  std::optional<std::string> fail_next_;
  std::set<std::string> stopped_;  // "user\nrequest"
  boost::asio::thread_pool pool_{2};

  void post(std::function<void()> work);
  nlohmann::json calendar_view(const std::string& user_id);
  void pause();
  bool was_stopped(const std::string& user_id, const std::string& request_id);
  void run(const std::string& user_id, const std::string& request_id,
           const nlohmann::json& recurring_task);
};

}  // namespace qb::sim::assistant
