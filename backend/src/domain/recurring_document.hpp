#pragma once
// The recurring tasks document (key `recurring`): scheduled instructions of the agents.

#include <nlohmann/json.hpp>

#include "domain/rules.hpp"

namespace qb::domain {

Checked check_recurring_document(const nlohmann::json& document);

}  // namespace qb::domain
