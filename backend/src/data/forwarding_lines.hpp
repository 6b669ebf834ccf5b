#pragma once
// The stored side of forwarded lines: an agent's saved phone settings as the line reads them,
// routing-number quotes, the line itself, and the incoming calls that a connection test
// matches. Everything here runs inside a Store transaction.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/forwarding_line.hpp"
#include "store/database.hpp"

namespace qb::data {

// The members of an agent's saved `phone` that the line needs.
struct SavedPhone {
  std::string business_number;
  std::string country = "US";
  std::string number_type = "local";
  std::string method = "forwarding";
  std::string making_calls = "Always";
};

// The agent's saved phone settings; none when the workspace lists no such agent. An agent
// without phone settings reads as the defaults.
std::optional<SavedPhone> saved_phone(store::Database& db, const std::string& user_id,
                                      const std::string& agent_id);

struct StoredQuote {
  domain::Offer offer;
  std::string business_number;
  std::string country;
  std::int64_t expires_at = 0;
};

// Replaces the agent's quotes by `offers` (best first), each expiring at `expires_at`.
void store_quotes(store::Database& db, const std::string& user_id, const std::string& agent_id,
                  const std::string& business_number, const std::string& country,
                  const std::vector<domain::Offer>& offers, std::int64_t now,
                  std::int64_t expires_at);
std::optional<StoredQuote> find_quote(store::Database& db, const std::string& user_id,
                                      const std::string& agent_id, const std::string& quote_id);
void drop_quotes(store::Database& db, const std::string& user_id, const std::string& agent_id);

struct StoredLine {
  domain::ForwardingLine line;
  std::string currency;
  std::int64_t upfront_cents = 0;
  std::int64_t monthly_cents = 0;
};

std::optional<StoredLine> find_line(store::Database& db, const std::string& user_id,
                                    const std::string& agent_id);
// Inserts or replaces the agent's line.
void save_line(store::Database& db, const std::string& user_id, const std::string& agent_id,
               const StoredLine& line, std::int64_t now);

// The agent's line as it stands now, for its saved number; none when there is no line.
std::optional<StoredLine> current_line(store::Database& db, const std::string& user_id,
                                       const std::string& agent_id, std::int64_t now);

// The `connection` member of the telephony summary for a line as it stands now.
nlohmann::json connection_json(const StoredLine& line, std::int64_t now);

struct TestCall {
  std::string id;  // the call's id, sent back as the test's `sessionId`
  std::string external_number;
  std::int64_t started_at = 0;
};

// Incoming calls to the agent that started within [from, until) and reached the agent (were
// answered), oldest first.
std::vector<TestCall> answered_calls(store::Database& db, const std::string& user_id,
                                     const std::string& agent_id, std::int64_t from,
                                     std::int64_t until);

}  // namespace qb::data
