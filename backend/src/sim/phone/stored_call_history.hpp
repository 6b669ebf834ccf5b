#pragma once
// The call log as the workspace backup, "Clear calls" and the AI app tools see it.

#include "data/call_history.hpp"

namespace qb::sim::phone {

class StoredCallHistory final : public data::CallHistory {
 public:
  nlohmann::json calls(store::Database& db, const std::string& user_id) const override;
  // Ended calls only; their transcripts go with their rows and their recordings cascade.
  std::size_t clear_completed(store::Database& db, const std::string& user_id,
                              std::vector<std::string>& discard) override;
};

}  // namespace qb::sim::phone
