#pragma once
// What the workspace backup, "Clear calls" and the AI app tools need from the call log. The call
// log implements it over its own tables; until an account has a call log, `NoCallHistory`
// answers that there are no calls.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace qb::data {

class CallHistory {
 public:
  virtual ~CallHistory() = default;
  // The account's calls as records without recordings, audio or secrets, newest first.
  virtual nlohmann::json calls(store::Database& db, const std::string& user_id) const = 0;
  // Removes every completed call of the account with its transcript and recording; calls
  // still in progress stay. Runs inside the caller's write transaction; answers how many
  // calls were removed. `discard` names stored files (recordings) to delete after commit.
  virtual std::size_t clear_completed(store::Database& db, const std::string& user_id,
                                      std::vector<std::string>& discard) = 0;
};

class NoCallHistory final : public CallHistory {
 public:
  nlohmann::json calls(store::Database&, const std::string&) const override {
    return nlohmann::json::array();
  }
  std::size_t clear_completed(store::Database&, const std::string&,
                              std::vector<std::string>&) override {
    return 0;
  }
};

}  // namespace qb::data
