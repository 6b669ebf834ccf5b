/*
 * Records a requested business call together with the outgoing call it leads to, and finds it
 * again by the client's id. Both functions work on the caller's Database, so lookup and recording
 * can share one transaction. The lookup has to come first, because recording does not check for an
 * earlier row.
 */
#include "data/business_calls.hpp"

#include <nlohmann/json.hpp>

#include "data/call_requests.hpp"

namespace qb::data {

using store::Database;

std::optional<BusinessCall> find_business_call(Database& db, const std::string& user_id,
                                               const std::string& id) {
  auto st = db.prepare(
      "SELECT agent_id, to_number, purpose, outcome, request_id FROM business_calls WHERE "
      "user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return BusinessCall{id,         st.text(0), st.text(1),
                      st.text(2), st.text(3), st.optional_text(4).value_or("")};
}

void record_business_call(Database& db, const std::string& user_id, const BusinessCall& call,
                          const std::string& business_number, std::int64_t now) {
  // An empty request_id means that no call was placed, so none is queued. It is stored as NULL
  // below, and find_business_call turns that back into an empty string.
  if (!call.request_id.empty()) {
    create_outgoing_call(
        db, user_id, call.agent_id, call.request_id,
        {{"to", call.to}, {"businessNumber", business_number}, {"purpose", call.purpose}}, now);
  }
  db.prepare(
        "INSERT INTO business_calls (user_id, id, agent_id, to_number, purpose, outcome, "
        "request_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(
          user_id, call.id, call.agent_id, call.to, call.purpose, call.outcome,
          call.request_id.empty() ? std::nullopt : std::optional<std::string>(call.request_id), now)
      .run();
}

}  // namespace qb::data
