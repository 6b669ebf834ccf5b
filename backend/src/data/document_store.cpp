/*
 * Keeps each account's JSON documents as rows of one table, with a version that a writer must name
 * to replace the value. The free functions take an open Database and run inside the caller's
 * transaction, while the DocumentStore methods open a read or a write on the store and call them.
 * A write passes the content check, then the version check, then the plan check where one applies,
 * before its row is stored. A workspace write that drops agents also rewrites the recurring and
 * memories documents in the same transaction.
 */
#include "data/document_store.hpp"

#include <optional>
#include <set>

#include "account/users.hpp"
#include "domain/documents.hpp"
#include "domain/plans.hpp"
#include "domain/workspace_document.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// A value that does not parse reads as null but keeps its version, so a writer that names this
// version can still replace the row.
StoredDocument from_row(const store::Statement& st, int value_column, int version_column) {
  StoredDocument doc;
  doc.version = st.integer(version_column);
  if (!st.is_null(value_column)) {
    doc.value = json::parse(st.text(value_column), nullptr, false);
    if (doc.value.is_discarded()) doc.value = nullptr;
  }
  return doc;
}

// `text` is the serialised value, or nothing for null.
void store_document(Database& db, const std::string& user_id, const std::string& key,
                    const std::optional<std::string>& text, std::int64_t version,
                    std::int64_t now) {
  db.prepare(
        "INSERT INTO documents (user_id, key, value, version, updated_at) VALUES (?1, ?2, ?3, ?4, "
        "?5) "
        "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, version = "
        "excluded.version, "
        "updated_at = excluded.updated_at")
      .bind_all(user_id, key, text, version, now)
      .run();
}

// Null becomes SQL NULL, which from_row and to_json_text turn back into null. dump throws on
// strings that are not valid UTF-8.
std::optional<std::string> serialise(const json& value) {
  if (value.is_null()) return std::nullopt;
  return value.dump();
}

// A missing row counts as version 0, the same as a default StoredDocument, so the first write must
// come with base version 0 and stores version 1.
std::int64_t stored_version(Database& db, const std::string& user_id, const std::string& key) {
  auto st = db.prepare("SELECT version FROM documents WHERE user_id = ?1 AND key = ?2");
  st.bind_all(user_id, key);
  return st.step() ? st.integer(0) : 0;
}

// A plan name that plan_from_name does not know counts as Free.
domain::Plan plan_of(Database& db, const std::string& user_id) {
  return domain::plan_from_name(account::user_plan(db, user_id)).value_or(domain::Plan::Free);
}

// Removes the entries of `doc` (an array of records with `agentId`) that belong to `removed`.
// Answers whether anything was removed.
bool drop_agents(json& doc, const std::set<std::string>& removed) {
  if (!doc.is_array()) return false;
  json kept = json::array();
  for (const auto& entry : doc) {
    // Entries that are not objects are kept, and a record without agentId is looked up as the
    // empty string.
    if (entry.is_object() && removed.count(entry.value("agentId", ""))) continue;
    kept.push_back(entry);
  }
  // Equal sizes mean nothing was dropped, so the document stays untouched and the caller leaves
  // its version alone.
  if (kept.size() == doc.size()) return false;
  doc = std::move(kept);
  return true;
}

}  // namespace

// The version is stored exactly as given, so the caller raises it first.
void store_document(Database& db, const std::string& user_id, const std::string& key,
                    const StoredDocument& doc, std::int64_t now) {
  store_document(db, user_id, key, serialise(doc.value), doc.version, now);
}

StoredDocument read_document(Database& db, const std::string& user_id, const std::string& key) {
  auto st = db.prepare("SELECT value, version FROM documents WHERE user_id = ?1 AND key = ?2");
  st.bind_all(user_id, key);
  return st.step() ? from_row(st, 0, 1) : StoredDocument{};
}

std::map<std::string, StoredDocument> read_documents(Database& db, const std::string& user_id) {
  std::map<std::string, StoredDocument> out;
  // Seeding the known keys makes a document without a row appear as null with version 0. The same
  // map filters the rows below: a key outside it is skipped.
  for (auto key : domain::kDocumentKeys) out[std::string(key)] = {};
  auto st = db.prepare("SELECT key, value, version FROM documents WHERE user_id = ?1");
  st.bind_all(user_id);
  while (st.step()) {
    auto key = st.text(0);
    if (out.count(key)) out[key] = from_row(st, 1, 2);
  }
  return out;
}

// The value is spliced in without escaping because it already is JSON text: value [1] with version
// 3 gives {"value":[1],"version":3}.
std::string StoredText::to_json_text() const {
  return "{\"value\":" + value.value_or("null") + ",\"version\":" + std::to_string(version) + "}";
}

StoredText DocumentStore::read_text(const std::string& user_id, const std::string& key) {
  return store_.read([&](Database& db) {
    auto st = db.prepare("SELECT value, version FROM documents WHERE user_id = ?1 AND key = ?2");
    st.bind_all(user_id, key);
    if (!st.step()) return StoredText{};
    return StoredText{st.optional_text(0), st.integer(1)};
  });
}

StoredDocument DocumentStore::read(const std::string& user_id, const std::string& key) {
  return store_.read([&](Database& db) { return read_document(db, user_id, key); });
}

std::map<std::string, StoredDocument> DocumentStore::read_all(const std::string& user_id) {
  return store_.read([&](Database& db) { return read_documents(db, user_id); });
}

// Outcomes are decided in the order Invalid, Conflict, PlanLimit, so a writer with a stale base
// learns of the conflict before any plan limit.
WriteResult DocumentStore::write(const std::string& user_id, const std::string& key,
                                 const json& value, std::int64_t base_version) {
  using Outcome = WriteResult::Outcome;
  // Validation needs no lock: it looks at the new value only.
  auto checked = domain::check_document(key, value);
  if (!checked.ok()) return {Outcome::Invalid, 0, checked.error, {}, {}};

  auto conflict = [](std::int64_t current) {
    WriteResult result;
    result.outcome = Outcome::Conflict;
    result.version = current;
    return result;
  };
  auto refused = [](const domain::PlanRefusal& refusal) {
    WriteResult result;
    result.outcome = Outcome::PlanLimit;
    result.feature = refusal.feature;
    result.message = refusal.message;
    return result;
  };
  // Taken once, so the main row and the dependent rows of one write share the same time.
  auto now = clock_.now_ms();

  // A write that no plan limits and that removes no agents needs nothing of the stored document
  // but its version, which is checked under the write lock.
  if (!domain::limited_by_plan(key) && key != "workspace") {
    auto text = serialise(value);
    return store_.write([&](Database& db) {
      auto current = stored_version(db, user_id, key);
      // With version 4 stored, two writers based on 4 run one after the other: the first stores 5,
      // the second finds 5 and gets a Conflict that reports 5.
      if (current != base_version) return conflict(current);
      WriteResult result;
      result.version = current + 1;
      store_document(db, user_id, key, text, result.version, now);
      return result;
    });
  }

  // Everything that needs the stored document is worked out on a reader, beside other writers.
  // Versions only ever rise, so when the version under the write lock is still the one read
  // here, so is the document; the lock then covers only two small lookups and the row itself.
  struct Seen {
    StoredDocument doc;
    domain::Plan plan;
  };
  auto seen = store_.read([&](Database& db) {
    return Seen{read_document(db, user_id, key), plan_of(db, user_id)};
  });
  // A stale base is answered here without taking the write lock.
  if (seen.doc.version != base_version) return conflict(seen.doc.version);
  if (auto refusal = domain::check_plan(seen.plan, key, seen.doc.value, value)) {
    return refused(*refusal);
  }
  auto text = serialise(value);
  std::set<std::string> removed;  // agents this write removes from the workspace
  if (key == "workspace") {
    // With agents a, b and c stored and a and c in the new value, removed becomes b. An agent that
    // is only in the new value has no effect here.
    auto remaining = domain::agent_ids(value);
    for (const auto& id : domain::agent_ids(seen.doc.value))
      if (!remaining.count(id)) removed.insert(id);
  }

  return store_.write([&](Database& db) {
    auto current = stored_version(db, user_id, key);
    if (current != base_version) return conflict(current);
    auto plan = plan_of(db, user_id);
    // The plan can change without raising the document's version, so it is read again under the
    // lock. The stored value seen earlier can be reused for the second check because the versions
    // matched.
    if (plan != seen.plan) {
      if (auto refusal = domain::check_plan(plan, key, seen.doc.value, value)) {
        return refused(*refusal);
      }
    }
    WriteResult result;
    result.version = current + 1;
    store_document(db, user_id, key, text, result.version, now);
    for (const char* dependent : {"recurring", "memories"}) {
      if (removed.empty()) break;
      auto doc = read_document(db, user_id, dependent);
      // A dependent document that loses nothing keeps its version, so writers based on it do not
      // run into a conflict.
      if (!drop_agents(doc.value, removed)) continue;
      // No base version is compared here: the document was read in this same write transaction, so
      // nobody can have changed it since.
      doc.version += 1;
      store_document(db, user_id, dependent, serialise(doc.value), doc.version, now);
      result.changed[dependent] = doc;
    }
    return result;
  });
}

}  // namespace qb::data
