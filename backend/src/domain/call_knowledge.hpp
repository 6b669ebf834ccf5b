#pragma once
// Whether an agent shares a knowledge item (an entry of `memories`) with callers. Once the
// subscriber chose in the business tools (the phone record carries a selection revision) the
// record's `knowledgeIds` rule; before that, the item's own "use on calls" choice, else whether
// `knowledgeIds` lists it. The agent's resources and the simulated calls both read it.

#include <nlohmann/json.hpp>

namespace qb::domain {

bool shared_on_calls(const nlohmann::json& item, const nlohmann::json& phone);

}  // namespace qb::domain
