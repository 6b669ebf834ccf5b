#pragma once
// What the simulated assistant notices and remembers: facts stated in a message (fixed phrase
// rules, so the same message always yields the same facts), answers to questions from the facts
// the subscriber confirmed, and the saved knowledge a message touches. Pure and deterministic.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qb::sim::assistant {

struct NoticedFact {
  std::string subject;  // what the fact is about: "opening-time", "closing-time", ...
  std::string content;  // the fact as the subscriber would say it
  std::string source;   // the sentence it came from
};

std::vector<NoticedFact> notice_facts(const std::string& message);

struct KnownFact {
  std::string subject;
  std::string content;
};

// The confirmed facts that answer a question in `message` (none when it asks nothing they cover).
std::vector<KnownFact> facts_answering(const std::string& message,
                                       const std::vector<KnownFact>& facts);

// The agent's knowledge items (of `memories`) that share a significant word with `message`,
// in document order, at most `limit`.
std::vector<nlohmann::json> knowledge_touching(const std::string& message,
                                               const nlohmann::json& memories,
                                               const std::string& agent_id, std::size_t limit = 3);

}  // namespace qb::sim::assistant
