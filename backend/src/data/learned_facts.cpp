/*
 * Stores facts learned for an agent, which start as suggestions and become confirmed one at a
 * time. suggest adds a row, confirm promotes it and removes the confirmed fact it supersedes, and
 * to_json shows a suggestion next to the confirmed text it would replace. Each change runs in a
 * single store_.write, so its check and its writes belong together.
 */
#include "data/learned_facts.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// from_row reads by position, so the order here and the indexes there must change together.
constexpr const char* kColumns =
    "id, agent_id, subject, content, state, source, share_with_calls, created_at";

LearnedFact from_row(const store::Statement& st) {
  LearnedFact f;
  f.id = st.text(0);
  f.agent_id = st.text(1);
  f.subject = st.text(2);
  f.content = st.text(3);
  f.state = st.text(4);
  f.source = st.text(5);
  // NULL leaves the optional empty, which keeps "not decided" apart from an explicit false.
  if (!st.is_null(6)) f.share_with_calls = st.integer(6) != 0;
  f.created_at = st.integer(7);
  return f;
}

std::optional<LearnedFact> select_one(Database& db, const std::string& user_id,
                                      const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kColumns +
                       " FROM learned_facts WHERE user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return from_row(st);
}

}  // namespace

// The state and creation time in `fact` are ignored: a new row is "suggested" and dated now. False
// means nothing was added.
bool LearnedFacts::suggest(const std::string& user_id, LearnedFact fact) {
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    // The state is not part of the condition, so a text already suggested or confirmed for this
    // agent and subject is not suggested again.
    auto same = db.prepare(
        "SELECT 1 FROM learned_facts WHERE user_id = ?1 AND agent_id = ?2 AND subject = ?3 AND "
        "content = ?4");
    same.bind_all(user_id, fact.agent_id, fact.subject, fact.content);
    if (same.step()) return false;
    db.prepare(
          "INSERT INTO learned_facts (user_id, id, agent_id, subject, content, state, source, "
          "share_with_calls, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'suggested', ?6, "
          "?7, ?8, ?8) ON CONFLICT (user_id, id) DO NOTHING")
        .bind_all(user_id, fact.id, fact.agent_id, fact.subject, fact.content, fact.source,
                  fact.share_with_calls, now)
        .run();
    // Zero when the id was already taken, because the conflict clause then skips the insert.
    return db.changes() > 0;
  });
}

std::optional<LearnedFact> LearnedFacts::find(const std::string& user_id, const std::string& id) {
  return store_.read([&](Database& db) { return select_one(db, user_id, id); });
}

std::vector<LearnedFact> LearnedFacts::list(const std::string& user_id,
                                            const std::string& agent_id) {
  return store_.read([&](Database& db) {
    std::vector<LearnedFact> out;
    // An empty agent id selects the facts of all agents; rowid orders facts created in the same
    // millisecond.
    auto st = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM learned_facts WHERE user_id = ?1 AND (?2 = '' OR agent_id = ?2) "
                         "ORDER BY created_at, rowid");
    st.bind_all(user_id, agent_id);
    while (st.step()) out.push_back(from_row(st));
    return out;
  });
}

std::vector<LearnedFact> LearnedFacts::confirmed(const std::string& user_id,
                                                 const std::string& agent_id) {
  auto all = list(user_id, agent_id);
  std::erase_if(all, [](const LearnedFact& f) { return f.state != "confirmed"; });
  return all;
}

// Leaves one confirmed fact per agent and subject. The given content and sharing choice overwrite
// those of the suggestion, so an empty choice clears an earlier one.
bool LearnedFacts::confirm(const std::string& user_id, const std::string& id,
                           const std::string& content, std::optional<bool> share_with_calls) {
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    auto fact = select_one(db, user_id, id);
    if (!fact) return false;
    // The fact's own id is excluded, or confirming it a second time would delete the row that the
    // update below needs.
    db.prepare(
          "DELETE FROM learned_facts WHERE user_id = ?1 AND agent_id = ?2 AND subject = ?3 AND "
          "state = 'confirmed' AND id <> ?4")
        .bind_all(user_id, fact->agent_id, fact->subject, id)
        .run();
    db.prepare(
          "UPDATE learned_facts SET state = 'confirmed', content = ?3, share_with_calls = ?4, "
          "updated_at = ?5 WHERE user_id = ?1 AND id = ?2")
        .bind_all(user_id, id, content, share_with_calls, now)
        .run();
    return true;
  });
}

bool LearnedFacts::remove(const std::string& user_id, const std::string& id) {
  return store_.write([&](Database& db) {
    db.prepare("DELETE FROM learned_facts WHERE user_id = ?1 AND id = ?2")
        .bind_all(user_id, id)
        .run();
    return db.changes() > 0;
  });
}

// `all` must include the agent's confirmed facts, or "replaces" is missing. With "Open until 5"
// confirmed and "Open until 6" suggested on the same subject, the suggestion carries replaces
// "Open until 5"; equal texts add nothing.
json LearnedFacts::to_json(const LearnedFact& f, const std::vector<LearnedFact>& all) const {
  json out = {{"id", f.id},
              {"agentId", f.agent_id},
              {"content", f.content},
              {"state", f.state},
              {"source", f.source}};
  if (f.share_with_calls) out["shareWithCalls"] = *f.share_with_calls;
  if (f.state == "suggested") {
    for (const auto& other : all) {
      if (other.state == "confirmed" && other.agent_id == f.agent_id &&
          other.subject == f.subject && other.content != f.content) {
        out["replaces"] = other.content;
      }
    }
  }
  return out;
}

}  // namespace qb::data
