#pragma once
// The knowledge document (key `memories`): text notes and uploaded files, each owned by one
// agent.

#include <nlohmann/json.hpp>

#include "domain/rules.hpp"

namespace qb::domain {

Checked check_memories_document(const nlohmann::json& document);

}  // namespace qb::domain
