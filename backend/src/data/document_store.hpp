#pragma once
// The workspace documents of each account, with their versions. A document that was never
// written reads as {value: null, version: 0}. Every accepted write raises the version by one.
//
// A write runs in one IMMEDIATE transaction: the version check, the plan check, the new value,
// the new version and any documents changed as a consequence are committed together or not at
// all. So concurrent writers based on the same version cannot both succeed, and a crash leaves
// either the old or the new state of every document.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

struct StoredDocument {
  nlohmann::json value;  // null when none exists yet
  std::int64_t version = 0;

  nlohmann::json to_json() const { return {{"value", value}, {"version", version}}; }
};

// A document as stored: its value serialised (nothing for null), and its version.
struct StoredText {
  std::optional<std::string> value;
  std::int64_t version = 0;

  // {value, version} as JSON text. Stored values are JSON texts this service serialised.
  std::string to_json_text() const;
};

StoredDocument read_document(store::Database& db, const std::string& user_id,
                             const std::string& key);
// Stores `doc` as the account's document `key`, without any check (the caller holds the write
// transaction and has checked version, content and plan).
void store_document(store::Database& db, const std::string& user_id, const std::string& key,
                    const StoredDocument& doc, std::int64_t now);
// All five documents, by key.
std::map<std::string, StoredDocument> read_documents(store::Database& db,
                                                     const std::string& user_id);

struct WriteResult {
  enum class Outcome { Written, Invalid, Conflict, PlanLimit };
  Outcome outcome = Outcome::Written;
  std::int64_t version = 0;  // Written: the new version; Conflict: the current one
  std::string message;       // Invalid, PlanLimit
  std::string feature;       // PlanLimit
  // Written: other documents the write changed, by key (removing an agent removes its
  // recurring tasks and knowledge).
  std::map<std::string, StoredDocument> changed;
};

class DocumentStore {
 public:
  DocumentStore(store::Store& store, const Clock& clock) : store_(store), clock_(clock) {}

  StoredDocument read(const std::string& user_id, const std::string& key);
  // The same without parsing the value, for answering it as it is.
  StoredText read_text(const std::string& user_id, const std::string& key);
  std::map<std::string, StoredDocument> read_all(const std::string& user_id);

  // Writes `value` as the next version of `key` if `base_version` is the stored version.
  WriteResult write(const std::string& user_id, const std::string& key, const nlohmann::json& value,
                    std::int64_t base_version);

 private:
  store::Store& store_;
  const Clock& clock_;
};

}  // namespace qb::data
