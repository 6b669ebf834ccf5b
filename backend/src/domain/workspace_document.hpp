#pragma once
// The workspace document (key `workspace`): the agents, the selected agent, custom voices, the
// legacy stored messages, the model and the permission.

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "domain/rules.hpp"

namespace qb::domain {

// Validates and normalises as the client reads it: older voices and speeds mapped onto the
// presets, an agent's `label` and `description` and its phone record's `holdMusic` dropped.
Checked check_workspace_document(const nlohmann::json& document);

// The agent ids of a (valid) workspace document; none for null.
std::set<std::string> agent_ids(const nlohmann::json& document);

}  // namespace qb::domain
