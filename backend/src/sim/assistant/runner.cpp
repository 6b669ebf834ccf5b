/*
 * Carries chat requests and approved actions through their states on a worker pool. Public calls
 * store or mark something and post the work; a worker then claims the item by a status change,
 * composes the reply, writes it piece by piece, and stores proposals and noticed facts before
 * marking the request completed. Stopping is cooperative: it sets a mark and the status, and the
 * worker checks both between steps. The mutex guards the pending count, the forced failure and the
 * stop marks, while the delay and the shutdown flag are atomic.
 */
#include "sim/assistant/runner.hpp"

#include <boost/asio/post.hpp>
#include <chrono>
#include <thread>

#include <cstdio>

#include "data/calendar_connections.hpp"
#include "data/job_actions.hpp"
#include "sim/assistant/engine.hpp"
#include "sim/calendar.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

json status_event(const std::string& status) { return {{"type", "status"}, {"status", status}}; }

// Answers JSON null when the workspace has no agent with this id, so the composer must accept a
// null agent.
json agent_record(const json& workspace, const std::string& agent_id) {
  if (workspace.is_object() && workspace.contains("agents") && workspace["agents"].is_array()) {
    for (const auto& a : workspace["agents"])
      if (a.is_object() && a.value("id", "") == agent_id) return a;
  }
  return nullptr;
}

// Rounds down to the start of the UTC day, also for times before 1970: 86400000 gives "1970-01-02"
// and -1 gives "1969-12-31".
std::string utc_day(std::int64_t ms) {
  namespace chr = std::chrono;
  chr::year_month_day day{
      chr::floor<chr::days>(chr::sys_time<chr::milliseconds>{chr::milliseconds{ms}})};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return out;
}

}  // namespace

// What the assistant may see of the connected Google Calendar: never the tokens.
json Runner::calendar_view(const std::string& user_id) {
  // The connection, calendars and events are read in one store read. Without a connection the view
  // is null, which differs from a connected calendar with no events.
  return store_.read([&](store::Database& db) -> json {
    auto connection = data::calendar_connection(db, user_id);
    if (!connection) return nullptr;
    json calendars = json::array();
    for (const auto& c : sim::calendar::calendars(db, connection->google_sub))
      calendars.push_back({{"id", c.id}, {"name", c.name}});
    return {{"email", connection->email},
            {"calendars", calendars},
            {"events", sim::calendar::events(db, connection->google_sub)}};
  });
}

// Keeps references only, so all these objects must outlive the Runner and its workers.
Runner::Runner(data::Conversations& conversations, data::AgentJobs& jobs, data::FileStore& files,
               data::DocumentStore& documents, data::LearnedFacts& facts, store::Store& store,
               const Clock& clock)
    : conversations_(conversations),
      jobs_(jobs),
      files_(files),
      documents_(documents),
      facts_(facts),
      store_(store),
      clock_(clock) {}

Runner::~Runner() {
  // Set before the join so that pauses end early and chat runs return at their next stop check.
  // The join then waits for posted work, which still uses the members.
  stopping_ = true;
  pool_.join();
}

void Runner::post(std::function<void()> work) {
  {
    // Counted before the work is posted; otherwise wait_idle could see zero while work is already
    // on its way.
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  boost::asio::post(pool_, [this, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      log::error(std::string("assistant work failed: ") + e.what());
    }
    // Reached after a caught exception too, so failed work does not keep wait_idle waiting.
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
  });
}

// Must not be called from posted work: that work counts as pending itself, so the wait would never
// end.
void Runner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

void Runner::pause() {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step_delay_ms_.load());
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    // Sleeps at most 10 ms at a time to notice shutdown soon, even with a long delay. If the time
    // runs out between the check and this call, the negative duration returns at once. Stopping a
    // single request does not shorten the pause.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
  }
}

void Runner::fail_next(std::string message) {
  // Held until the next run of any user's request takes it; a second call before that replaces the
  // message.
  std::lock_guard lock(mutex_);
  fail_next_ = std::move(message);
}

// Clamps to 0 to 10000 ms: -5 becomes 0 and 60000 becomes 10000.
void Runner::set_step_delay_ms(int ms) { step_delay_ms_ = std::max(0, std::min(ms, 10000)); }

bool Runner::was_stopped(const std::string& user_id, const std::string& request_id) {
  std::lock_guard lock(mutex_);
  // The newline keeps the two ids apart, so "ab" with "c" and "a" with "bc" give different keys.
  // Shutdown counts as a stop for every request.
  return stopped_.count(user_id + '\n' + request_id) > 0 || stopping_;
}

void Runner::submit(const std::string& user_id, const std::string& request_id) {
  // The ids are captured by value because the work may run after the caller has returned. The null
  // task marks an ordinary chat request.
  post([this, user_id, request_id] { run(user_id, request_id, nullptr); });
}

bool Runner::stop(const std::string& user_id, const std::string& request_id) {
  {
    std::lock_guard lock(mutex_);
    stopped_.insert(user_id + '\n' + request_id);
  }
  // Only the status changes, so output written so far stays. A request cancelled while queued is
  // later turned away by run, which accepts only "queued".
  return conversations_.update(
      user_id, request_id,
      [](data::ChatRequest& r) {
        if (r.finished()) return false;
        r.status = "cancelled";
        return true;
      },
      status_event("cancelled"));
}

std::string Runner::run_recurring(const std::string& user_id, const json& task) {
  data::ChatRequest r;
  auto base = "recurring-" + task.value("id", "") + "-" + std::to_string(clock_.now_ms());
  r.agent_id = task.value("agentId", "");
  r.input = task.value("instructions", "");
  r.id = base;
  // If an id is refused, as for two runs of a task in the same millisecond, suffixes "-2", "-3"
  // and so on are tried until one is accepted.
  for (int n = 2; !conversations_.create(user_id, r); ++n) r.id = base + "-" + std::to_string(n);
  post([this, user_id, id = r.id, task] { run(user_id, id, task); });
  return r.id;
}

void Runner::run(const std::string& user_id, const std::string& request_id,
                 const json& recurring_task) {
  // Checked again inside each later update, because stop can cancel the request between any two
  // steps and a cancelled request must not gain output or another status.
  auto running = [](data::ChatRequest& r) { return r.status == "running"; };
  // Claims the request: check and change happen in one update, so submitting the same request
  // twice runs it once.
  bool started = conversations_.update(
      user_id, request_id,
      [](data::ChatRequest& r) {
        if (r.status != "queued") return false;
        r.status = "running";
        return true;
      },
      status_event("running"));
  if (!started) return;
  auto request = conversations_.find(user_id, request_id);
  if (!request) return;

  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    // Takes the message and clears it in one step, so it fails a single run. This comes after the
    // claim, so a request cancelled in the queue does not use it up.
    failure.swap(fail_next_);
  }
  pause();
  if (failure) {
    conversations_.update(
        user_id, request_id,
        [&](data::ChatRequest& r) {
          if (!running(r)) return false;
          r.status = "failed";
          r.error = failure->empty() ? "The assistant could not finish this request." : *failure;
          return true;
        },
        status_event("failed"));
    return;
  }

  auto docs = documents_.read_all(user_id);
  Context context;
  context.request_id = request_id;
  context.agent_id = request->agent_id;
  context.input = request->input;
  context.intent = request->intent;
  context.agent = agent_record(docs["workspace"].value, request->agent_id);
  context.contacts = docs["contacts"].value;
  context.memories = docs["memories"].value;
  context.recurring = docs["recurring"].value;
  context.files = files_.records(user_id, request->file_ids);
  // Only facts the subscriber confirmed reach the composer; those suggested below have no effect
  // until then.
  for (const auto& f : facts_.confirmed(user_id, request->agent_id)) {
    context.learned.push_back({f.subject, f.content});
  }
  context.calendar = calendar_view(user_id);
  context.today = utc_day(clock_.now_ms());
  Reply reply =
      recurring_task.is_null() ? compose(context) : compose_recurring_run(context, recurring_task);

  for (const auto& note : reply.notes) {
    if (was_stopped(user_id, request_id)) return;
    conversations_.progress(user_id, request_id, note);
  }
  std::size_t written = 0;
  for (const auto& piece : increments(reply.output)) {
    pause();
    if (was_stopped(user_id, request_id)) return;
    // The event carries the total length so far, not the text: pieces of 10 and 15 bytes report 10
    // and then 25.
    written += piece.size();
    bool still = conversations_.update(user_id, request_id,
                                       [&](data::ChatRequest& r) {
                                         if (!running(r)) return false;
                                         r.output = r.output.value_or("") + piece;
                                         return true;
                                       },
                                       {{"type", "output"}, {"length", written}});
    if (!still) return;
  }
  // Covers a reply with no output, where the loop above checks nothing, and a stop after the last
  // piece. Returning here leaves no proposals or facts behind.
  if (was_stopped(user_id, request_id)) return;

  for (std::size_t i = 0; i < reply.proposals.size(); ++i) {
    data::AgentJob job;
    // Derived from user, request and position, so the same proposal gets the same id each time. 32
    // hex digits keep 128 bits of the hash.
    job.id =
        crypto::hex_encode(crypto::sha256(user_id + '\n' + request_id + '\n' + std::to_string(i)))
            .substr(0, 32);
    job.agent_id = request->agent_id;
    job.execution_id = request_id;
    job.payload = reply.proposals[i];
    jobs_.create(user_id, job);
  }
  for (std::size_t i = 0; i < reply.noticed.size(); ++i) {
    data::LearnedFact fact;
    // The extra "fact" part keeps these ids different from those of the proposals at the same
    // positions.
    fact.id = crypto::hex_encode(
                  crypto::sha256(user_id + "\nfact\n" + request_id + '\n' + std::to_string(i)))
                  .substr(0, 32);
    fact.agent_id = request->agent_id;
    fact.subject = reply.noticed[i].subject;
    fact.content = reply.noticed[i].content;
    fact.source = reply.noticed[i].source;
    facts_.suggest(user_id, fact);
  }
  // Comes last so that a client reacting to "completed" finds the proposals and facts already
  // stored.
  conversations_.update(
      user_id, request_id,
      [&](data::ChatRequest& r) {
        if (!running(r)) return false;
        r.status = "completed";
        // A completed request has an output value even when the reply was empty.
        if (!r.output) r.output = "";
        r.question = reply.question;
        r.sources = reply.sources;
        return true;
      },
      {{"type", "status"}, {"status", "completed"}, {"actions", reply.proposals.size()}});
}

void Runner::execute(const std::string& user_id, const std::string& job_id,
                     std::optional<bool> share_with_calls) {
  post([this, user_id, job_id, share_with_calls] {
    // Claims the job, so a second call for the same one ends here and the action is not applied
    // twice.
    if (!jobs_.transition(user_id, job_id, "queued", "running")) return;
    pause();
    auto job = jobs_.find(user_id, job_id);
    if (!job) return;
    data::ActionOutcome outcome;
    // Caught here and not left to post, so that the job ends "failed" instead of staying
    // "running". The details go to the log and the user sees a general message.
    try {
      outcome = data::apply_action(documents_, store_, clock_, user_id, *job, share_with_calls);
    } catch (const std::exception& e) {
      log::error(std::string("proposed action failed: ") + e.what());
      outcome.error = "The action could not be completed.";
    }
    if (outcome.error) {
      jobs_.transition(user_id, job_id, "running", "failed", outcome.error);
      return;
    }
    jobs_.transition(user_id, job_id, "running", "completed");
    if (outcome.task_id) {
      // The execution id is the chat request that proposed the action, as set in run. There is no
      // status check because that request has normally finished by now.
      conversations_.update(user_id, job->execution_id,
                            [&](data::ChatRequest& r) {
                              r.task_id = outcome.task_id;
                              return true;
                            },
                            {{"type", "task"}, {"taskId", *outcome.task_id}});
    }
  });
}

}  // namespace qb::sim::assistant
