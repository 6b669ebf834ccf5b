/*
 * Pages through one user's stored calls to build a single JSON array, and deletes the calls that
 * have ended.
 */
#include "sim/phone/stored_call_history.hpp"

#include "sim/phone/call_log.hpp"

namespace qb::sim::phone {

nlohmann::json StoredCallHistory::calls(store::Database& db, const std::string& user_id) const {
  auto out = nlohmann::json::array();
  CallQuery query;
  query.limit = 500;
  for (;;) {
    auto page = list_calls(db, user_id, query);
    for (const auto& call : page.calls) out.push_back(call_json(call, call_actions(db, call.id)));
    if (!page.next) break;
    // The cursor of one page bounds the next; 500 is the size asked per page, not a cap on the
    // array.
    query.before = *page.next;
  }
  return out;
}

std::size_t StoredCallHistory::clear_completed(store::Database& db, const std::string& user_id,
                                               std::vector<std::string>&) {
  auto stmt = db.prepare("DELETE FROM calls WHERE user_id = ?1 AND ended_at IS NOT NULL");
  stmt.bind_all(user_id);
  stmt.run();
  // Must directly follow the DELETE on this connection, or changes() would count another
  // statement's rows.
  auto count = db.prepare("SELECT changes()");
  return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
}

}  // namespace qb::sim::phone
