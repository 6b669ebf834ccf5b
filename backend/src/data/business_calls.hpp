#pragma once
// Outgoing business calls requested from the phone editor, by the request id the client made.
// A request is stored once with its outcome; a repeat of the same id answers that outcome and
// places no second call. Runs inside a Store transaction.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::data {

struct BusinessCall {
  std::string id;  // the client's request id
  std::string agent_id;
  std::string to;
  std::string purpose;
  std::string outcome;     // "queued" or "failed"
  std::string request_id;  // the queued outgoing call; "" when none was placed
};

std::optional<BusinessCall> find_business_call(store::Database& db, const std::string& user_id,
                                               const std::string& id);

// Stores the request and, unless it failed, queues the outgoing call from `business_number`
// for the phone simulator.
void record_business_call(store::Database& db, const std::string& user_id, const BusinessCall& call,
                          const std::string& business_number, std::int64_t now);

}  // namespace qb::data
