#pragma once
// Proposed actions ("jobs") that an agent files while working on a chat request, and their
// status: awaiting_approval -> queued -> running -> completed | failed, or cancelled.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

struct AgentJob {
  std::string id;
  std::string agent_id;
  std::string execution_id;  // the chat request that proposed it
  std::string status = "awaiting_approval";
  std::optional<std::string> error;
  nlohmann::json payload;
  std::int64_t created_at = 0;

  // {id, executionId, agentId, status, error?, payload, createdAt}
  nlohmann::json to_json() const;
};

class AgentJobs {
 public:
  AgentJobs(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  void create(const std::string& user_id, AgentJob job);
  std::optional<AgentJob> find(const std::string& user_id, const std::string& id);
  // Oldest first.
  std::vector<AgentJob> list(const std::string& user_id, const std::string& agent_id);
  // Moves the job from `from` to `to`; false when it is not in `from` (another decision won).
  bool transition(const std::string& user_id, const std::string& id, const std::string& from,
                  const std::string& to, const std::optional<std::string>& error = std::nullopt);
  // Ends every queued or running job as failed with `error` (at start-up).
  void fail_unfinished(const std::string& error);

 private:
  store::Store& store_;
  const Clock& clock_;
};

}  // namespace qb::data
