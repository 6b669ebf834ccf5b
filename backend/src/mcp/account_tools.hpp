#pragma once
// The tools an AI app gets for one account: read-only views of its agents, contacts, calls and
// knowledge. They read inside the caller's transaction and never change anything.

#include <string>

#include "data/call_history.hpp"
#include "mcp/protocol.hpp"
#include "store/database.hpp"

namespace qb::mcp {

class AccountTools final : public ToolSource {
 public:
  AccountTools(store::Database& db, std::string user_id, const data::CallHistory& calls)
      : db_(db), user_id_(std::move(user_id)), calls_(calls) {}

  nlohmann::json list() const override;
  std::optional<nlohmann::json> call(const std::string& name,
                                     const nlohmann::json& arguments) const override;

 private:
  nlohmann::json agents() const;
  nlohmann::json contacts(const nlohmann::json& arguments) const;
  nlohmann::json calls(const nlohmann::json& arguments) const;
  nlohmann::json knowledge(const nlohmann::json& arguments) const;

  store::Database& db_;
  std::string user_id_;
  const data::CallHistory& calls_;
};

}  // namespace qb::mcp
