/*
 * Keeps uploaded files in two places: the bytes under a random name in one directory, and a row in
 * the files table that holds this name and the file's details. put writes the bytes before the
 * row, and remove deletes the row before the bytes, so a stop between the two steps leaves a file
 * without a row rather than a row without its file. Functions that take a Database join the
 * caller's transaction, while the FileStore methods open their own. Extraction results arrive
 * through set_processed, which moves a file on from queued.
 */
#include "data/file_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;
namespace fs = std::filesystem;

namespace {

// Both lists hold lower-case extensions without the dot, the form file_extension returns.
constexpr std::array kImages = {"jpg", "jpeg", "png", "gif", "webp"};
constexpr std::array kDocuments = {"pdf",  "doc",     "docx",   "odt",     "rtf",  "txt",  "md",
                                   "mdx",  "tex",     "csv",    "tsv",     "xls",  "xlsx", "ods",
                                   "json", "jsonl",   "ndjson", "xml",     "yaml", "yml",  "toml",
                                   "sql",  "parquet", "arrow",  "feather", "avro", "orc",  "log"};

// from_row and select_one read these columns by position: storage_name is 8 and error is 9. A
// change of order here must be made there too.
constexpr const char* kColumns =
    "id, agent_id, name, size, content_type, share_with_calls, status, created_at, storage_name, "
    "error";

FileRecord from_row(const store::Statement& st) {
  FileRecord r;
  r.id = st.text(0);
  r.agent_id = st.text(1);
  r.name = st.text(2);
  r.size = st.integer(3);
  r.content_type = st.text(4);
  r.share_with_calls = st.integer(5) != 0;
  r.status = st.text(6);
  r.created_at = st.integer(7);
  r.error = st.optional_text(9);
  return r;
}

// The second part of the pair is the storage name, which FileRecord leaves out. Matching on
// user_id as well keeps an id from reaching another account's file.
std::optional<std::pair<FileRecord, std::string>> select_one(Database& db,
                                                             const std::string& user_id,
                                                             const std::string& id) {
  auto st =
      db.prepare(std::string("SELECT ") + kColumns + " FROM files WHERE user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return std::make_pair(from_row(st), st.text(8));
}

// Writes the bytes to a temporary name, flushes and renames, so a stored name never holds half
// a file.
void write_file(const fs::path& path, const std::string& bytes) {
  // The temporary name lies in the same directory, so the rename stays within one file system and
  // replaces the name in one step.
  auto tmp = path;
  tmp += ".part";
  // Mode 0600 gives access to the owner only, and O_TRUNC empties a leftover of the same name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not create a stored file");
  std::size_t done = 0;
  // write may take fewer bytes than offered: if it takes 4 of 10, done is 4 and the next call
  // offers the other 6. Empty input skips the loop and stores an empty file.
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      // The partial file stays behind under its temporary name until a FileStore is next
      // constructed on this directory.
      throw std::runtime_error("could not write a stored file");
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(tmp, path);
}

}  // namespace

json FileRecord::to_json() const {
  json out = {{"id", id},
              {"name", name},
              {"size", size},
              {"status", status},
              {"agentId", agent_id},
              {"contentType", content_type},
              {"shareWithCalls", share_with_calls},
              {"createdAt", created_at}};
  if (error) out["error"] = *error;
  return out;
}

// "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name without a dot, or one ending in a
// dot, gives the empty string.
std::string file_extension(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return text::to_lower(name.substr(dot + 1));
}

bool is_image_extension(const std::string& e) {
  for (auto x : kImages)
    if (e == x) return true;
  return false;
}

bool is_document_extension(const std::string& e) {
  for (auto x : kDocuments)
    if (e == x) return true;
  return false;
}

// Expects a lower-case extension. Formats such as xml and yaml are answered as plain text, and
// those not named here, such as docx or parquet, as a plain byte stream.
std::string content_type_for(const std::string& e) {
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "png" || e == "gif" || e == "webp") return "image/" + e;
  if (e == "pdf") return "application/pdf";
  if (e == "json") return "application/json";
  if (e == "csv") return "text/csv";
  if (e == "txt" || e == "md" || e == "mdx" || e == "log" || e == "tsv" || e == "yaml" ||
      e == "yml" || e == "toml" || e == "sql" || e == "tex" || e == "jsonl" || e == "ndjson" ||
      e == "xml")
    return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

FileStore::FileStore(store::Store& store, const Clock& clock, fs::path dir)
    : store_(store), clock_(clock), dir_(std::move(dir)) {
  fs::create_directories(dir_);
  // Replaces the permissions even when the directory already existed, so only the owner can list
  // or open it.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  // A ".part" file is a write that was cut off (the service was killed before its rename).
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".part") {
      // With an error code the removal does not throw, so a leftover that cannot be deleted does
      // not stop start-up. No put of this store can be under way yet, so none of its own writes is
      // hit.
      std::error_code ec;
      fs::remove(entry.path(), ec);
      if (ec) log::warn("could not remove an unfinished stored file: " + ec.message());
    }
  }
}

// Stores a file, or replaces the one with the same id, and answers true when it replaced one. The
// size and creation time are set here, whatever the caller put in the record.
bool FileStore::put(const std::string& user_id, FileRecord record, const std::string& bytes) {
  record.size = static_cast<std::int64_t>(bytes.size());
  record.created_at = clock_.now_ms();
  // A fresh name for each upload means a replacement does not touch the old bytes, which the old
  // row still needs until the transaction commits.
  auto storage_name = crypto::hex_encode(crypto::random_bytes(16));
  write_file(dir_ / storage_name, bytes);
  std::optional<std::string> replaced;
  try {
    replaced = store_.write([&](Database& db) -> std::optional<std::string> {
      // Read before the upsert, which overwrites the old storage name.
      auto old = select_one(db, user_id, record.id);
      // A replacement also clears error and text, since they came from the previous bytes.
      db.prepare(
            "INSERT INTO files (user_id, id, agent_id, name, size, content_type, "
            "share_with_calls, status, storage_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8, ?9, ?10) ON CONFLICT (user_id, id) DO UPDATE SET agent_id = "
            "excluded.agent_id, name = excluded.name, size = excluded.size, content_type = "
            "excluded.content_type, share_with_calls = excluded.share_with_calls, status = "
            "excluded.status, storage_name = excluded.storage_name, created_at = "
            "excluded.created_at, error = NULL, text = NULL")
          .bind_all(user_id, record.id, record.agent_id, record.name, record.size,
                    record.content_type, record.share_with_calls, record.status, storage_name,
                    record.created_at)
          .run();
      if (!old) return std::nullopt;
      return old->second;
    });
  } catch (...) {
    // The row was not stored, so nothing refers to the new bytes. The error code keeps a failed
    // removal from hiding the exception being rethrown.
    std::error_code ec;
    fs::remove(dir_ / storage_name, ec);
    throw;
  }
  // The new row is committed at this point, so the old bytes are no longer referred to.
  if (replaced) {
    std::error_code ec;
    fs::remove(dir_ / *replaced, ec);
  }
  return replaced.has_value();
}

std::optional<FileRecord> FileStore::find(const std::string& user_id, const std::string& id) {
  auto row = store_.read([&](Database& db) { return select_one(db, user_id, id); });
  if (!row) return std::nullopt;
  return row->first;
}

// Answers nothing both for an unknown id and for bytes that cannot be opened. The file is opened
// after the read has ended, so a replacement or removal in between can also lead here.
std::optional<std::string> FileStore::bytes(const std::string& user_id, const std::string& id) {
  auto row = store_.read([&](Database& db) { return select_one(db, user_id, id); });
  if (!row) return std::nullopt;
  std::ifstream in(dir_ / row->second, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<FileRecord> file_records(Database& db, const std::string& user_id) {
  std::vector<FileRecord> out;
  // Files created in the same millisecond are ordered by rowid, which keeps the order stable.
  auto st = db.prepare(std::string("SELECT ") + kColumns +
                       " FROM files WHERE user_id = ?1 ORDER BY created_at, rowid");
  st.bind_all(user_id);
  while (st.step()) out.push_back(from_row(st));
  return out;
}

std::vector<FileRecord> FileStore::list(const std::string& user_id, const std::string& agent_id) {
  return store_.read([&](Database& db) {
    std::vector<FileRecord> out;
    auto st = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM files WHERE user_id = ?1 AND agent_id = ?2 ORDER BY created_at, "
                         "rowid");
    st.bind_all(user_id, agent_id);
    while (st.step()) out.push_back(from_row(st));
    return out;
  });
}

// Results follow the order of ids, and a repeated id gives a repeated record. Unknown ids and
// entries that are not strings are skipped, so the result can be shorter than ids and must not be
// matched to it by position.
std::vector<FileRecord> FileStore::records(const std::string& user_id, const json& ids) {
  return store_.read([&](Database& db) {
    std::vector<FileRecord> out;
    for (const auto& id : ids) {
      if (!id.is_string()) continue;
      if (auto row = select_one(db, user_id, id.get<std::string>())) out.push_back(row->first);
    }
    return out;
  });
}

bool FileStore::remove(const std::string& user_id, const std::string& id) {
  auto storage = store_.write([&](Database& db) -> std::optional<std::string> {
    auto row = select_one(db, user_id, id);
    if (!row) return std::nullopt;
    db.prepare("DELETE FROM files WHERE user_id = ?1 AND id = ?2").bind_all(user_id, id).run();
    // The name is handed out of the transaction because the deleted row was what tied it to the
    // id, and the bytes go only after the commit.
    return row->second;
  });
  if (!storage) return false;
  std::error_code ec;
  fs::remove(dir_ / *storage, ec);
  return true;
}

// Must be called while the rows still exist, as the names cannot be looked up once they are
// deleted.
std::vector<std::string> stored_file_names(Database& db, const std::string& user_id) {
  std::vector<std::string> names;
  auto stmt = db.prepare("SELECT storage_name FROM files WHERE user_id = ?1");
  stmt.bind_all(user_id);
  while (stmt.step()) names.push_back(stmt.text(0));
  return names;
}

// Meant for names whose rows are already gone. A missing file is no error, and a failed removal
// does not keep the remaining names from being tried.
void FileStore::discard(const std::vector<std::string>& storage_names) {
  for (const auto& name : storage_names) {
    std::error_code ec;
    fs::remove(dir_ / name, ec);
  }
}

// The presence of an error decides the status: failed with one, ready without. False means no row
// matched, which tells FileProcessor that the file was removed meanwhile.
bool FileStore::set_processed(const std::string& user_id, const std::string& id,
                              const std::optional<std::string>& error, const std::string& text) {
  return store_.write([&](Database& db) {
    db.prepare("UPDATE files SET status = ?3, error = ?4, text = ?5 WHERE user_id = ?1 AND id = ?2")
        .bind_all(user_id, id, error ? "failed" : "ready", error, text)
        .run();
    return db.changes() > 0;
  });
}

// Covers every account, oldest file first, so resume submits them in the order they were stored.
std::vector<std::pair<std::string, std::string>> FileStore::queued() {
  return store_.read([&](Database& db) {
    std::vector<std::pair<std::string, std::string>> out;
    auto st = db.prepare(
        "SELECT user_id, id FROM files WHERE status = 'queued' ORDER BY created_at, rowid");
    while (st.step()) out.emplace_back(st.text(0), st.text(1));
    return out;
  });
}

}  // namespace qb::data
