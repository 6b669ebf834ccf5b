#include "data/document_store.hpp"

#include <set>

#include "account/users.hpp"
#include "domain/documents.hpp"
#include "domain/plans.hpp"
#include "domain/workspace_document.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

StoredDocument from_row(const store::Statement& st, int value_column, int version_column) {
  StoredDocument doc;
  doc.version = st.integer(version_column);
  if (!st.is_null(value_column)) {
    doc.value = json::parse(st.text(value_column), nullptr, false);
    if (doc.value.is_discarded()) doc.value = nullptr;
  }
  return doc;
}

// Removes the entries of `doc` (an array of records with `agentId`) that belong to `removed`.
// Answers whether anything was removed.
bool drop_agents(json& doc, const std::set<std::string>& removed) {
  if (!doc.is_array()) return false;
  json kept = json::array();
  for (const auto& entry : doc) {
    if (entry.is_object() && removed.count(entry.value("agentId", ""))) continue;
    kept.push_back(entry);
  }
  if (kept.size() == doc.size()) return false;
  doc = std::move(kept);
  return true;
}

}  // namespace

void store_document(Database& db, const std::string& user_id, const std::string& key,
                    const StoredDocument& doc, std::int64_t now) {
  db.prepare(
        "INSERT INTO documents (user_id, key, value, version, updated_at) VALUES (?1, ?2, ?3, ?4, "
        "?5) "
        "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, version = "
        "excluded.version, "
        "updated_at = excluded.updated_at")
      .bind_all(user_id, key, doc.value.is_null() ? std::optional<std::string>() : doc.value.dump(),
                doc.version, now)
      .run();
}

StoredDocument read_document(Database& db, const std::string& user_id, const std::string& key) {
  auto st = db.prepare("SELECT value, version FROM documents WHERE user_id = ?1 AND key = ?2");
  st.bind_all(user_id, key);
  return st.step() ? from_row(st, 0, 1) : StoredDocument{};
}

std::map<std::string, StoredDocument> read_documents(Database& db, const std::string& user_id) {
  std::map<std::string, StoredDocument> out;
  for (auto key : domain::kDocumentKeys) out[std::string(key)] = {};
  auto st = db.prepare("SELECT key, value, version FROM documents WHERE user_id = ?1");
  st.bind_all(user_id);
  while (st.step()) {
    auto key = st.text(0);
    if (out.count(key)) out[key] = from_row(st, 1, 2);
  }
  return out;
}

StoredDocument DocumentStore::read(const std::string& user_id, const std::string& key) {
  return store_.read([&](Database& db) { return read_document(db, user_id, key); });
}

std::map<std::string, StoredDocument> DocumentStore::read_all(const std::string& user_id) {
  return store_.read([&](Database& db) { return read_documents(db, user_id); });
}

WriteResult DocumentStore::write(const std::string& user_id, const std::string& key,
                                 const json& value, std::int64_t base_version) {
  using Outcome = WriteResult::Outcome;
  // Validation needs no lock: it looks at the new value only.
  auto checked = domain::check_document(key, value);
  if (!checked.ok()) return {Outcome::Invalid, 0, checked.error, {}, {}};

  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    WriteResult result;
    auto stored = read_document(db, user_id, key);
    if (stored.version != base_version) {
      result.outcome = Outcome::Conflict;
      result.version = stored.version;
      return result;
    }
    auto plan =
        domain::plan_from_name(account::user_plan(db, user_id)).value_or(domain::Plan::Free);
    if (auto refusal = domain::check_plan(plan, key, stored.value, value)) {
      result.outcome = Outcome::PlanLimit;
      result.feature = refusal->feature;
      result.message = refusal->message;
      return result;
    }
    StoredDocument next{value, stored.version + 1};
    store_document(db, user_id, key, next, now);
    result.version = next.version;

    if (key == "workspace") {
      std::set<std::string> removed;
      auto remaining = domain::agent_ids(value);
      for (const auto& id : domain::agent_ids(stored.value))
        if (!remaining.count(id)) removed.insert(id);
      if (!removed.empty()) {
        for (const char* dependent : {"recurring", "memories"}) {
          auto doc = read_document(db, user_id, dependent);
          if (!drop_agents(doc.value, removed)) continue;
          doc.version += 1;
          store_document(db, user_id, dependent, doc, now);
          result.changed[dependent] = doc;
        }
      }
    }
    return result;
  });
}

}  // namespace qb::data
