/*
 * Turns queued files into text on a single pool thread and copies that text into the account's
 * memories document. submit posts a job, or parks the file while processing is held, and process
 * extracts the text, stores the outcome with the file and then edits the matching knowledge item.
 * The mutex guards the pending count, the held flag and the parked list, which request threads and
 * the pool thread share.
 */
#include "data/file_processor.hpp"

#include <boost/asio/post.hpp>

#include "data/text_extraction.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"

namespace qb::data {

using nlohmann::json;

namespace {

constexpr int kAttempts = 5;

// Applies `change` to `memories`, retrying when another writer got there first. A change that
// returns false writes nothing.
template <class F>
void edit_memories(DocumentStore& documents, const std::string& user_id, F change) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto doc = documents.read(user_id, "memories");
    json list = doc.value.is_array() ? doc.value : json::array();
    if (!change(list)) return;
    auto result = documents.write(user_id, "memories", list, doc.version);
    // The next round reads the newer list and runs the change on it again, so a change must not
    // carry results over from an earlier run.
    if (result.outcome == WriteResult::Outcome::Conflict) continue;
    if (result.outcome != WriteResult::Outcome::Written) {
      // Trying again would not cure an invalid value or a plan limit, so these are logged and
      // given up.
      log::warn("a stored file's knowledge item was not written: " + result.message);
    }
    return;
  }
}

}  // namespace

void record_file_knowledge(DocumentStore& documents, const std::string& user_id,
                           const FileRecord& file, const std::string& content) {
  // Derived from account and file, so recording the same file again gives the same item id: the
  // first 32 hex digits of the hash.
  auto item_id = crypto::hex_encode(crypto::sha256(user_id + '\n' + file.id)).substr(0, 32);
  json item = {{"id", item_id},
               {"agentId", file.agent_id},
               {"kind", "File"},
               {"title", file.name},
               {"content", content},
               {"fileId", file.id},
               {"shareWithCalls", file.share_with_calls}};
  edit_memories(documents, user_id, [&](json& list) {
    bool replaced = false;
    for (auto& existing : list) {
      if (existing.is_object() && existing.value("fileId", "") == file.id) {
        existing = item;
        replaced = true;
      }
    }
    if (!replaced) list.push_back(item);
    return true;
  });
}

// Joining lets posted jobs finish while the members they use still exist. The pool's own
// destructor would stop it and abandon jobs not yet started.
FileProcessor::~FileProcessor() { pool_.join(); }

void FileProcessor::hold(bool held) {
  std::vector<std::pair<std::string, std::string>> released;
  {
    std::lock_guard lock(mutex_);
    held_ = held;
    if (!held) released.swap(waiting_);
  }
  // Runs after the lock is released because submit takes the same mutex, which is not recursive.
  for (const auto& [user, id] : released) submit(user, id);
}

void FileProcessor::submit(const std::string& user_id, const std::string& file_id) {
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      waiting_.emplace_back(user_id, file_id);
      return;
    }
    // Counted before posting, so wait_idle cannot see zero while a job is on its way. Parked files
    // are not counted.
    ++pending_;
  }
  boost::asio::post(pool_, [this, user_id, file_id] {
    try {
      process(user_id, file_id);
    } catch (const std::exception& e) {
      log::error(std::string("reading a stored file failed: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    if (--pending_ == 0) idle_.notify_all();
  });
}

void FileProcessor::resume() {
  for (const auto& [user, id] : files_.queued()) submit(user, id);
}

void FileProcessor::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

void FileProcessor::process(const std::string& user_id, const std::string& file_id) {
  auto record = files_.find(user_id, file_id);
  // Submitting a file twice is harmless: jobs run one at a time, and the second finds the status
  // no longer queued.
  if (!record || record->status != "queued") return;
  auto bytes = files_.bytes(user_id, file_id);
  if (!bytes) return;
  Extraction result;
  try {
    result = extract_text(file_extension(record->name), *bytes);
  } catch (const std::exception& e) {
    log::warn(std::string("text extraction failed: ") + e.what());
    result.error = "This file could not be read.";
  }
  // False means the row was removed during extraction, so there is no file left to record text
  // for.
  if (!files_.set_processed(user_id, file_id, result.error, result.text)) return;
  if (result.error) return;
  // The item keeps whatever the subscriber did with it; only its content becomes the text.
  edit_memories(documents_, user_id, [&](json& list) {
    bool changed = false;
    for (auto& existing : list) {
      // Comparing the content first avoids a write, and a new memories version, when the item
      // already holds this text.
      if (existing.is_object() && existing.value("fileId", "") == file_id &&
          existing.value("content", "") != result.text) {
        existing["content"] = result.text;
        changed = true;
      }
    }
    return changed;
  });
}

}  // namespace qb::data
