#pragma once
// Runs an approved proposed action against the account's data: the workspace documents through
// the document store (with their versions and validators, so a concurrent edit is re-read and
// a change that would make a document invalid is refused), and call requests for the call
// simulator.

#include <optional>
#include <string>

#include "data/agent_jobs.hpp"
#include "data/document_store.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

struct ActionOutcome {
  std::optional<std::string> error;    // set: the action could not apply (a sentence)
  std::optional<std::string> task_id;  // a call task's new task group
};

ActionOutcome apply_action(DocumentStore& documents, store::Store& store, const Clock& clock,
                           const std::string& user_id, const AgentJob& job,
                           std::optional<bool> share_with_calls);

}  // namespace qb::data
