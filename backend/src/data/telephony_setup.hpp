#pragma once
// The per-account telephony state that is not part of the workspace documents. Today that is
// the phone settings an account held before settings belonged to each agent: they wait,
// "assignment-required", until the user either gives them to one agent or keeps that agent's
// current settings.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "store/database.hpp"

namespace qb::data {

// Whether the workspace document of the account lists an agent with this id.
bool has_agent(store::Database& db, const std::string& user_id, const std::string& agent_id);

// Whether previous phone settings still wait for a decision.
bool assignment_required(store::Database& db, const std::string& user_id);

// Records `phone` (a valid phone settings record) as the account's previous settings, waiting
// for a decision again.
void store_previous_phone(store::Database& db, const std::string& user_id,
                          const nlohmann::json& phone, std::int64_t now);

enum class Decision { KeepCurrent, AssignPrevious };

enum class DecisionOutcome { Done, NoAgent, NothingPending, Invalid };

// Settles the waiting settings for `agent_id`. AssignPrevious writes them as the agent's
// `phone` in the workspace document (raising its version) in the same transaction, so either
// both happen or neither does.
DecisionOutcome decide_previous_phone(store::Database& db, const std::string& user_id,
                                      const std::string& agent_id, Decision decision,
                                      std::int64_t now);

}  // namespace qb::data
