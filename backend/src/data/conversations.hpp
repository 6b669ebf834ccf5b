#pragma once
// The chat requests of each account and the event log that each request's stream replays.
//
// Every change of a request is written together with one event in the same transaction, so an
// event number always names a state that was stored. Event numbers run 1, 2, ... per request and
// survive restarts: a client that reconnects with `after=n` gets exactly the events after n.
// Waiters (open streams) are woken in this process after each commit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

struct ChatRequest {
  std::string id;
  std::string agent_id;
  std::string input;
  std::optional<std::string> output;
  nlohmann::json question;  // null or {question, choices, previewText?}
  std::string status = "queued";
  std::optional<std::string> error;
  nlohmann::json file_ids = nlohmann::json::array();
  nlohmann::json sources;  // null or an array of URL strings
  std::optional<std::string> task_id;
  bool debug = false;
  nlohmann::json intent;  // null or the chat intent as sent
  std::int64_t created_at = 0;

  bool finished() const { return status != "queued" && status != "running"; }
};

// The stream text of events after a number, and whether the request has ended.
struct EventBatch {
  std::string text;       // "id: n\ndata: ...\n\n" for each event
  std::int64_t last = 0;  // the number of the last event in `text`, or `after`
  bool ended = false;     // the request is finished (or gone) and nothing follows
};

class Conversations {
 public:
  Conversations(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  // Stores a new request with its first event. False when the id is taken.
  bool create(const std::string& user_id, ChatRequest request);
  std::optional<ChatRequest> find(const std::string& user_id, const std::string& id);
  // Oldest first.
  std::vector<ChatRequest> list(const std::string& user_id, const std::string& agent_id);

  // Changes a stored request and records `event` for it, in one transaction. False when the
  // request is gone. `change` may refuse by returning false (nothing is written).
  bool update(const std::string& user_id, const std::string& id,
              const std::function<bool(ChatRequest&)>& change, const nlohmann::json& event);
  // A progress note, recorded only for requests sent in debug mode.
  void progress(const std::string& user_id, const std::string& id, const std::string& description);
  // Removes the agent's requests and their events; open streams of them end.
  std::size_t clear(const std::string& user_id, const std::string& agent_id);

  // Ends every queued or running request as failed with `error` (at start-up).
  void fail_unfinished(const std::string& error);

  EventBatch events_after(const std::string& user_id, const std::string& id, std::int64_t after);

  // Calls `wake` once when an event after `after` exists for the request, or it is removed;
  // at once when one already does. `token` names the waiter: a new wait replaces its old one.
  void wait(const std::string& user_id, const std::string& id, std::int64_t after,
            std::uint64_t token, std::function<void()> wake);
  void forget(std::uint64_t token);
  std::uint64_t new_token();

 private:
  store::Store& store_;
  const Clock& clock_;

  struct Waiter {
    std::string key;
    std::function<void()> wake;
  };
  std::mutex mutex_;
  std::map<std::string, std::int64_t> latest_;  // key -> newest event number seen here
  std::map<std::uint64_t, Waiter> waiters_;
  std::uint64_t next_token_ = 1;

  std::int64_t append_event(store::Database& db, const std::string& user_id, const std::string& id,
                            const std::string& payload);
  void publish(const std::string& user_id, const std::string& id, std::int64_t seq);
};

}  // namespace qb::data
