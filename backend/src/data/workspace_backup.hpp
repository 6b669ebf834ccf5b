#pragma once
// The workspace backup: one JSON object that holds everything an account keeps in its workspace,
// for the Data controls' export and import.
//
//   {
//     "kind": "quorbell-workspace-backup", "formatVersion": 1, "exportedAt": "<ISO 8601>",
//     "documents": {"workspace": {value, version}, "product": ..., "contacts": ...,
//                   "recurring": ..., "memories": ...},
//     "knowledgeFiles": [{id, name, size, status, agentId, contentType, shareWithCalls,
//     createdAt}], "calls": [call records]
//   }
//
// A backup holds no secret: no password hash, session or connection token, passcode, file bytes
// or recording. An import replaces the five documents only; stored files and calls are records
// of what happened and stay as they are (a backup cannot bring back bytes it never held).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "data/call_history.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

inline constexpr const char* kBackupKind = "quorbell-workspace-backup";
inline constexpr int kBackupFormatVersion = 1;
// The largest backup file, and separately the largest import request.
inline constexpr std::size_t kMaxBackupBytes = 5 * 1024 * 1024;

nlohmann::json export_backup(store::Database& db, const std::string& user_id,
                             const CallHistory& calls, std::int64_t now_ms);

struct ImportResult {
  enum class Outcome { Imported, Invalid, Conflict, PlanLimit };
  Outcome outcome = Outcome::Imported;
  std::string message;                           // Invalid, Conflict, PlanLimit
  std::string feature;                           // PlanLimit
  std::map<std::string, std::int64_t> versions;  // Imported: the new version of every document
};

// Replaces the account's documents with those of `backup`, in the caller's write transaction,
// when `versions` (key -> version the client last read) matches every stored version and the
// account's plan includes what the backup holds. Nothing is written unless everything passes.
ImportResult import_backup(store::Database& db, const std::string& user_id,
                           const nlohmann::json& backup, const nlohmann::json& versions,
                           std::int64_t now_ms);

}  // namespace qb::data
