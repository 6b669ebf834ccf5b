#pragma once
// What approved call actions leave behind: task groups (several calls for one goal, placed one
// at a time) and single outgoing business calls. Both start "queued"; the call simulator picks
// them up from here.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace qb::data {

// Stores a queued task group with one queued item per target of a call-task payload. Answers
// the group id.
std::string create_task_group(store::Database& db, const std::string& user_id,
                              const std::string& agent_id, const std::string& group_id,
                              const nlohmann::json& payload, std::int64_t now);

// Stores a queued outgoing call of a phone-call payload.
void create_outgoing_call(store::Database& db, const std::string& user_id,
                          const std::string& agent_id, const std::string& call_id,
                          const nlohmann::json& payload, std::int64_t now);

// The task groups of an agent as {id, title, goal, category, status, location?, scheduledAt?,
// totalSteps, items: [{id, position, contactName, externalNumber, status, purpose}]}.
nlohmann::json task_groups(store::Database& db, const std::string& user_id,
                           const std::string& agent_id);
// {id, to, businessNumber, purpose, status} of an agent.
nlohmann::json outgoing_calls(store::Database& db, const std::string& user_id,
                              const std::string& agent_id);

}  // namespace qb::data
