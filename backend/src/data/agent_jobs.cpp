/*
 * Keeps proposed jobs in the agent_jobs table and maps rows back to AgentJob values. Reads share
 * one column list and one row mapper. After creation a status moves either by transition, which
 * names the status it expects, or by the sweep in fail_unfinished; both stamp updated_at. Each
 * method opens its own read or write on the store, so no transaction spans two calls.
 */
#include "data/agent_jobs.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// from_row reads these by position, so a column added or moved here shifts its indexes.
constexpr const char* kColumns = "id, agent_id, execution_id, status, error, payload, created_at";

AgentJob from_row(const store::Statement& st) {
  AgentJob j;
  j.id = st.text(0);
  j.agent_id = st.text(1);
  j.execution_id = st.text(2);
  j.status = st.text(3);
  j.error = st.optional_text(4);
  j.payload = json::parse(st.text(5), nullptr, false);
  // Text that does not parse becomes an empty object instead of an exception, so one damaged row
  // cannot make a whole list fail.
  if (j.payload.is_discarded()) j.payload = json::object();
  j.created_at = st.integer(6);
  return j;
}

}  // namespace

json AgentJob::to_json() const {
  json out = {{"id", id},         {"executionId", execution_id}, {"agentId", agent_id},
              {"status", status}, {"payload", payload},          {"createdAt", created_at}};
  if (error) out["error"] = *error;
  return out;
}

// The stored times both come from the clock; a created_at set in the job is ignored.
void AgentJobs::create(const std::string& user_id, AgentJob job) {
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    db.prepare(
          "INSERT INTO agent_jobs (user_id, id, agent_id, execution_id, status, error, payload, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)")
        .bind_all(user_id, job.id, job.agent_id, job.execution_id, job.status, job.error,
                  job.payload.dump(), now)
        .run();
  });
}

std::optional<AgentJob> AgentJobs::find(const std::string& user_id, const std::string& id) {
  return store_.read([&](Database& db) -> std::optional<AgentJob> {
    auto st = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM agent_jobs WHERE user_id = ?1 AND id = ?2");
    st.bind_all(user_id, id);
    if (!st.step()) return std::nullopt;
    return from_row(st);
  });
}

std::vector<AgentJob> AgentJobs::list(const std::string& user_id, const std::string& agent_id) {
  return store_.read([&](Database& db) {
    std::vector<AgentJob> out;
    auto st = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM agent_jobs WHERE user_id = ?1 AND agent_id = ?2 ORDER BY seq");
    st.bind_all(user_id, agent_id);
    while (st.step()) out.push_back(from_row(st));
    return out;
  });
}

bool AgentJobs::transition(const std::string& user_id, const std::string& id,
                           const std::string& from, const std::string& to,
                           const std::optional<std::string>& error) {
  return store_.write([&](Database& db) {
    // The expected status is part of the WHERE clause, so checking and changing are one statement.
    // When two callers both move a job from awaiting_approval to queued, the first changes one row
    // and the second matches none and gets false. The error column is overwritten each time, so a
    // move without an error clears an earlier one.
    db.prepare(
          "UPDATE agent_jobs SET status = ?4, error = ?5, updated_at = ?6 WHERE user_id = ?1 AND "
          "id = ?2 AND status = ?3")
        .bind_all(user_id, id, from, to, error, clock_.now_ms())
        .run();
    return db.changes() == 1;
  });
}

void AgentJobs::fail_unfinished(const std::string& error) {
  store_.write([&](Database& db) {
    // Covers the jobs of all users; those still awaiting approval are left for a decision.
    db.prepare(
          "UPDATE agent_jobs SET status = 'failed', error = ?1, updated_at = ?2 WHERE status IN "
          "('queued', 'running')")
        .bind_all(error, clock_.now_ms())
        .run();
  });
}

}  // namespace qb::data
