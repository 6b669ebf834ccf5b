/*
 * Packs an account's documents, file records and calls into one JSON object, and puts the
 * documents of such an object back. The import is a chain of gates: the backup's shape, each
 * value, the stored versions, then the plan. A refusal at one of them returns before the write
 * loop starts. The map of values by key that the first gate builds is what the later steps walk.
 * The writes are separate calls, so the caller's transaction is what makes them one unit.
 */
#include "data/workspace_backup.hpp"

#include <variant>

#include "account/users.hpp"
#include "data/document_store.hpp"
#include "data/file_store.hpp"
#include "domain/documents.hpp"
#include "domain/plans.hpp"
#include "domain/rules.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

json export_backup(Database& db, const std::string& user_id, const CallHistory& calls,
                   std::int64_t now_ms) {
  json documents = json::object();
  for (const auto& [key, doc] : read_documents(db, user_id)) documents[key] = doc.to_json();
  json files = json::array();
  for (const auto& record : file_records(db, user_id)) files.push_back(record.to_json());
  return {{"kind", kBackupKind},
          {"formatVersion", kBackupFormatVersion},
          {"exportedAt", iso8601(now_ms)},
          {"documents", std::move(documents)},
          {"knowledgeFiles", std::move(files)},
          {"calls", calls.calls(db, user_id)}};
}

namespace {

ImportResult invalid(std::string message) {
  ImportResult r;
  r.outcome = ImportResult::Outcome::Invalid;
  r.message = std::move(message);
  return r;
}

// The document values of a backup, by key; a key the backup lacks or holds as null means "no
// document". Answers an error text instead when the backup is not one this service wrote.
std::variant<std::map<std::string, json>, std::string> backup_values(const json& backup) {
  if (!backup.is_object() || backup.value("kind", "") != kBackupKind) {
    return std::string("This file is not a Quorbell workspace backup.");
  }
  auto format = backup.find("formatVersion");
  // The type test comes first because reading a non-number as a double throws. Format 1 passes and
  // 2 is refused.
  if (format == backup.end() || !domain::is_integral(*format) ||
      format->get<double>() > kBackupFormatVersion) {
    return std::string("This workspace backup was made by a newer version of Quorbell.");
  }
  auto documents = backup.find("documents");
  if (documents == backup.end() || !documents->is_object()) {
    return std::string("The workspace backup holds no documents.");
  }
  std::map<std::string, json> values;
  // The whole object is checked before anything is taken from it, so one unknown key refuses the
  // backup instead of being dropped silently.
  for (const auto& [key, entry] : documents->items()) {
    if (!domain::is_document_key(key)) {
      return "The workspace backup holds an unknown document \"" + key + "\".";
    }
    if (!entry.is_null() && (!entry.is_object() || !entry.contains("value"))) {
      return "The document \"" + key + "\" of the workspace backup has no value.";
    }
  }
  for (auto key : domain::kDocumentKeys) {
    std::string name(key);
    auto it = documents->find(name);
    // Every known key gets an entry, null when there is no document. The lookup of "value" relies
    // on the loop above: on a const object, operator[] must not be given a missing key.
    values[name] = it == documents->end() || it->is_null() ? json() : (*it)["value"];
  }
  return values;
}

}  // namespace

ImportResult import_backup(Database& db, const std::string& user_id, const json& backup,
                           const json& versions, std::int64_t now_ms) {
  auto parsed = backup_values(backup);
  if (auto* error = std::get_if<std::string>(&parsed)) return invalid(*error);
  auto& values = std::get<std::map<std::string, json>>(parsed);
  if (!versions.is_object()) return invalid("The field \"versions\" must be an object.");

  for (auto& [key, value] : values) {
    if (value.is_null()) continue;
    auto checked = domain::check_document(key, value);
    if (!checked.ok()) {
      return invalid("The document \"" + key +
                     "\" of the workspace backup is invalid: " + checked.error + ".");
    }
  }

  auto stored = read_documents(db, user_id);
  // The loop walks the stored documents, so a key in `versions` with nothing stored is not
  // compared, while a stored document that the client left out is a conflict.
  for (const auto& [key, doc] : stored) {
    auto it = versions.find(key);
    if (it == versions.end() || !domain::is_integral(*it) ||
        static_cast<std::int64_t>(it->get<double>()) != doc.version) {
      ImportResult r;
      r.outcome = ImportResult::Outcome::Conflict;
      r.message = "Data changed in another tab. Reload before importing.";
      return r;
    }
  }

  // A plan name that is not recognised gets the limits of Free.
  auto plan = domain::plan_from_name(account::user_plan(db, user_id)).value_or(domain::Plan::Free);
  for (const auto& [key, value] : values) {
    if (value.is_null()) continue;
    // For a document never stored, stored[key] adds a default entry, which the write loop below
    // then reads too.
    if (auto refusal = domain::check_plan(plan, key, stored[key].value, value)) {
      ImportResult r;
      r.outcome = ImportResult::Outcome::PlanLimit;
      r.message = refusal->message;
      r.feature = refusal->feature;
      return r;
    }
  }

  ImportResult result;
  // Nulls are not skipped here, unlike in the loops above: a key the backup lacks is overwritten
  // with null. Each version goes up by one, so a document at 4 becomes 5 and a client still
  // holding 4 gets a conflict on its next import.
  for (auto& [key, value] : values) {
    StoredDocument next{value, stored[key].version + 1};
    store_document(db, user_id, key, next, now_ms);
    result.versions[key] = next.version;
  }
  return result;
}

}  // namespace qb::data
