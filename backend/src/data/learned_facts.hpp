#pragma once
// Facts an agent picked up in conversation, per account: "suggested" until the subscriber
// confirms or corrects them, then "confirmed" and part of what the agent knows. Facts share a
// `subject` when they are about the same thing; confirming one removes the confirmed fact it
// replaces.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

inline constexpr std::size_t kMaxFactLength = 1000;

struct LearnedFact {
  std::string id;
  std::string agent_id;
  std::string subject;
  std::string content;
  std::string state = "suggested";  // or "confirmed"
  std::string source;               // the conversation excerpt it came from
  std::optional<bool> share_with_calls;
  std::int64_t created_at = 0;
};

class LearnedFacts {
 public:
  LearnedFacts(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  // Stores a suggestion unless the agent already has a fact with the same subject and content.
  // Answers whether it stored one.
  bool suggest(const std::string& user_id, LearnedFact fact);
  std::optional<LearnedFact> find(const std::string& user_id, const std::string& id);
  // Oldest first; every agent's when `agent_id` is empty.
  std::vector<LearnedFact> list(const std::string& user_id, const std::string& agent_id);
  std::vector<LearnedFact> confirmed(const std::string& user_id, const std::string& agent_id);
  // Makes the fact confirmed with `content`, dropping the confirmed fact of the same subject
  // it replaces. False when it no longer exists.
  bool confirm(const std::string& user_id, const std::string& id, const std::string& content,
               std::optional<bool> share_with_calls);
  bool remove(const std::string& user_id, const std::string& id);

  // {id, agentId, content, state, source, replaces?, shareWithCalls?}: `replaces` is the
  // confirmed fact of the same subject that confirming a suggestion would replace.
  nlohmann::json to_json(const LearnedFact& fact, const std::vector<LearnedFact>& all) const;

 private:
  store::Store& store_;
  const Clock& clock_;
};

}  // namespace qb::data
