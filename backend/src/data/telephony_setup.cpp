/*
 * Keeps at most one row of earlier phone settings per account and settles it for one agent.
 * Storing puts the row in the waiting status; deciding moves it to "assigned" or "kept", after
 * which nothing is pending until settings are stored again. Assigning also rewrites the workspace
 * document, the same one the agent lookup reads. No transaction is opened here, so a caller needs
 * one around the decision for its two updates to stand or fall together.
 */
#include "data/telephony_setup.hpp"

#include "data/document_store.hpp"
#include "domain/documents.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

constexpr const char* kRequired = "assignment-required";

// The index of the agent in the workspace document's `agents`, or -1.
long agent_index(const json& workspace, const std::string& agent_id) {
  if (!workspace.is_object()) return -1;
  auto agents = workspace.find("agents");
  if (agents == workspace.end() || !agents->is_array()) return -1;
  for (std::size_t i = 0; i < agents->size(); ++i) {
    const auto& agent = (*agents)[i];
    if (agent.is_object() && agent.value("id", "") == agent_id) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

bool has_agent(Database& db, const std::string& user_id, const std::string& agent_id) {
  return agent_index(read_document(db, user_id, "workspace").value, agent_id) >= 0;
}

bool assignment_required(Database& db, const std::string& user_id) {
  auto st = db.prepare("SELECT status FROM previous_phone_settings WHERE user_id = ?1");
  st.bind_all(user_id);
  // No row and an already settled row both give false.
  return st.step() && st.text(0) == kRequired;
}

// A second call for the same account overwrites the row and clears agent_id and decided_at, so
// even a settled account waits again.
void store_previous_phone(Database& db, const std::string& user_id, const json& phone,
                          std::int64_t now) {
  db.prepare(
        "INSERT INTO previous_phone_settings (user_id, phone, status, agent_id, created_at, "
        "decided_at) VALUES (?1, ?2, ?3, NULL, ?4, NULL) "
        "ON CONFLICT (user_id) DO UPDATE SET phone = excluded.phone, status = excluded.status, "
        "agent_id = NULL, created_at = excluded.created_at, decided_at = NULL")
      .bind_all(user_id, phone.dump(), kRequired, now)
      .run();
}

DecisionOutcome decide_previous_phone(Database& db, const std::string& user_id,
                                      const std::string& agent_id, Decision decision,
                                      std::int64_t now) {
  auto workspace = read_document(db, user_id, "workspace");
  auto index = agent_index(workspace.value, agent_id);
  if (index < 0) return DecisionOutcome::NoAgent;

  auto st = db.prepare("SELECT phone, status FROM previous_phone_settings WHERE user_id = ?1");
  st.bind_all(user_id);
  if (!st.step() || st.text(1) != kRequired) return DecisionOutcome::NothingPending;
  // Parsing without exceptions turns bad JSON into a value that is not an object. Only
  // AssignPrevious looks at it, so unreadable settings can still be settled with KeepCurrent.
  auto phone = json::parse(st.text(0), nullptr, false);

  if (decision == Decision::AssignPrevious) {
    if (!phone.is_object()) return DecisionOutcome::Invalid;
    phone.erase("holdMusic");
    auto next = workspace.value;
    next["agents"][static_cast<std::size_t>(index)]["phone"] = phone;
    // The whole changed workspace is checked before the first write, so Invalid leaves both the
    // document and the waiting row as they were.
    if (!domain::check_document("workspace", next).ok()) return DecisionOutcome::Invalid;
    db.prepare(
          "UPDATE documents SET value = ?1, version = version + 1, updated_at = ?2 "
          "WHERE user_id = ?3 AND key = 'workspace'")
        .bind_all(next.dump(), now, user_id)
        .run();
  }
  db.prepare(
        "UPDATE previous_phone_settings SET status = ?1, agent_id = ?2, decided_at = ?3 "
        "WHERE user_id = ?4")
      .bind_all(decision == Decision::AssignPrevious ? "assigned" : "kept", agent_id, now, user_id)
      .run();
  return DecisionOutcome::Done;
}

}  // namespace qb::data
