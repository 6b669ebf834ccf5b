#pragma once
// Files attached in conversations and uploaded as knowledge, per account and agent. The bytes
// live in <data>/files/ under a generated name that has nothing to do with the client's id or
// file name; the database maps the client's id to it.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::data {

inline constexpr std::size_t kMaxFileBytes = 10 * 1024 * 1024;

struct FileRecord {
  std::string id;
  std::string agent_id;
  std::string name;
  std::int64_t size = 0;
  std::string content_type;
  bool share_with_calls = false;
  std::string status = "ready";  // documents are "queued" until their text is read, or "failed"
  std::optional<std::string> error;
  std::int64_t created_at = 0;

  // {id, name, size, status, error?, agentId, contentType, shareWithCalls, createdAt}
  nlohmann::json to_json() const;
};

// The lower-cased text after the last "." of a file name ("" when there is none).
std::string file_extension(const std::string& name);
bool is_image_extension(const std::string& extension);
bool is_document_extension(const std::string& extension);
std::string content_type_for(const std::string& extension);

// The names under <data>/files/ of every file of the account (for removing the account).
std::vector<std::string> stored_file_names(store::Database& db, const std::string& user_id);

// Every file record of the account, oldest first (for the workspace backup and the AI app tools).
std::vector<FileRecord> file_records(store::Database& db, const std::string& user_id);

class FileStore {
 public:
  FileStore(store::Store& store, const Clock& clock, std::filesystem::path dir);

  // Stores (or replaces) the file. Answers whether it replaced an earlier one.
  bool put(const std::string& user_id, FileRecord record, const std::string& bytes);
  std::optional<FileRecord> find(const std::string& user_id, const std::string& id);
  std::optional<std::string> bytes(const std::string& user_id, const std::string& id);
  std::vector<FileRecord> list(const std::string& user_id, const std::string& agent_id);
  // The records of `ids` that still exist, in the order of `ids`.
  std::vector<FileRecord> records(const std::string& user_id, const nlohmann::json& ids);
  bool remove(const std::string& user_id, const std::string& id);
  // Records the outcome of reading the file's text: "ready" with the text, or "failed" with
  // the reason. False when the file is gone.
  bool set_processed(const std::string& user_id, const std::string& id,
                     const std::optional<std::string>& error, const std::string& text);
  // Every file still waiting to be read, as (user id, file id), oldest first.
  std::vector<std::pair<std::string, std::string>> queued();
  // Deletes stored bytes whose records are already gone.
  void discard(const std::vector<std::string>& storage_names);

 private:
  store::Store& store_;
  const Clock& clock_;
  std::filesystem::path dir_;
};

}  // namespace qb::data
