#pragma once
// Proposed-action payloads, built from what a message asks and the account's documents as the
// assistant sees them. Each builder answers the payload and a sentence for the reply, or no
// payload and the reason it cannot propose one.

#include <nlohmann/json.hpp>
#include <string>

#include "sim/assistant/intent.hpp"

namespace qb::sim::assistant {

struct Drafted {
  nlohmann::json payload;  // null: nothing to propose
  std::string summary;     // Markdown: what is proposed, or why nothing is
};

// `changes` maps agent fields to new values; `phone` holds a partial phone settings record.
Drafted agent_change(const nlohmann::json& agent, nlohmann::json changes,
                     const nlohmann::json& memories);
Drafted instructions_change(const nlohmann::json& agent, const std::string& instructions);

Drafted memory_add(const std::string& content);
Drafted memory_edit(const nlohmann::json& memories, const std::string& agent_id,
                    const Understanding& u);
Drafted memory_delete(const nlohmann::json& memories, const std::string& agent_id,
                      const Understanding& u);
// A fact picked up from the conversation, for the subscriber to confirm.
Drafted learned_fact(const std::string& request_id, const std::string& fact);

Drafted contact_add(const nlohmann::json& agent, const nlohmann::json& contacts,
                    const Understanding& u);
Drafted contact_edit(const nlohmann::json& agent, const nlohmann::json& contacts,
                     const Understanding& u);
Drafted contact_delete(const nlohmann::json& contacts, const Understanding& u);

Drafted task_create(const Understanding& u);
Drafted task_change(const nlohmann::json& recurring, const Understanding& u);
Drafted task_delete(const nlohmann::json& recurring, const std::string& agent_id,
                    const Understanding& u);

Drafted phone_call(const nlohmann::json& agent, const nlohmann::json& contacts,
                   const Understanding& u);
Drafted call_task(const nlohmann::json& agent, const Understanding& u);

}  // namespace qb::sim::assistant
