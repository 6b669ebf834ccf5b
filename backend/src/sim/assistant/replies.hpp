#pragma once
// The assistant's own words: Markdown texts that do not depend on a proposal.

#include <nlohmann/json.hpp>
#include <string>

namespace qb::sim::assistant {

std::string help_reply(const std::string& agent_name);
std::string general_reply(const std::string& input, std::size_t attached_files);
std::string knowledge_reply(const nlohmann::json& memories, const std::string& agent_id);
std::string contacts_reply(const nlohmann::json& contacts);
std::string tasks_reply(const nlohmann::json& recurring, const std::string& agent_id);
std::string agent_reply(const nlohmann::json& agent);
// The sources the general reply cites.
nlohmann::json general_sources();

}  // namespace qb::sim::assistant
