/*
 * Stores chat requests with a numbered event log for each, and wakes readers when a log grows. A
 * change to a request and its event are written in one transaction, and publish runs after that
 * commit. A reader alternates between events_after, which gives the events past a position, and
 * wait, which registers a callback for the next one. The waiters and the newest published numbers
 * live in memory under mutex_, while requests and events live in the store. In create, update and
 * progress the number 0 stands for nothing written.
 */
#include "data/conversations.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// The line break keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise give
// the same key.
std::string waiter_key(const std::string& user_id, const std::string& id) {
  return user_id + '\n' + id;
}

// A JSON null is stored as SQL NULL, not as the text "null"; parse_or_null reverses this and also
// reads damaged text as null.
std::optional<std::string> json_text(const json& v) {
  if (v.is_null()) return std::nullopt;
  return v.dump();
}

json parse_or_null(const store::Statement& st, int column) {
  if (st.is_null(column)) return nullptr;
  json v = json::parse(st.text(column), nullptr, false);
  return v.is_discarded() ? json(nullptr) : v;
}

// from_row depends on this order, index by index.
constexpr const char* kColumns =
    "id, agent_id, input, output, question, status, error, file_ids, sources, task_id, debug, "
    "intent, created_at";

ChatRequest from_row(const store::Statement& st) {
  ChatRequest r;
  r.id = st.text(0);
  r.agent_id = st.text(1);
  r.input = st.text(2);
  r.output = st.optional_text(3);
  r.question = parse_or_null(st, 4);
  r.status = st.text(5);
  r.error = st.optional_text(6);
  r.file_ids = parse_or_null(st, 7);
  if (!r.file_ids.is_array()) r.file_ids = json::array();
  r.sources = parse_or_null(st, 8);
  r.task_id = st.optional_text(9);
  r.debug = st.integer(10) != 0;
  r.intent = parse_or_null(st, 11);
  r.created_at = st.integer(12);
  return r;
}

std::optional<ChatRequest> select_one(Database& db, const std::string& user_id,
                                      const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kColumns +
                       " FROM chat_requests WHERE user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return from_row(st);
}

}  // namespace

std::int64_t Conversations::append_event(Database& db, const std::string& user_id,
                                         const std::string& id, const std::string& payload) {
  // Numbers run from 1 within each request, since an empty log gives 0 + 1. Reading the maximum
  // and inserting must happen in the same write transaction, or two writers could take the same
  // number. The aggregate returns one row even for an empty log, so step needs no check.
  auto st = db.prepare(
      "SELECT COALESCE(MAX(seq), 0) FROM chat_events WHERE user_id = ?1 AND request_id = ?2");
  st.bind_all(user_id, id);
  st.step();
  std::int64_t seq = st.integer(0) + 1;
  db.prepare(
        "INSERT INTO chat_events (user_id, request_id, seq, payload, created_at) VALUES (?1, ?2, "
        "?3, ?4, ?5)")
      .bind_all(user_id, id, seq, payload, clock_.now_ms())
      .run();
  return seq;
}

// Call this after the write has committed; a reader woken earlier could look, miss the new event
// and go back to waiting.
void Conversations::publish(const std::string& user_id, const std::string& id, std::int64_t seq) {
  auto key = waiter_key(user_id, id);
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    auto& latest = latest_[key];
    // Two writers may publish in the opposite order of their commits, so a late 6 must not replace
    // a 7.
    latest = std::max(latest, seq);
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if (it->second.key == key) {
        woken.push_back(std::move(it->second.wake));
        it = waiters_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Callbacks run with the mutex released, because one that calls wait or forget would lock it a
  // second time on the same thread.
  for (auto& wake : woken) wake();
}

bool Conversations::create(const std::string& user_id, ChatRequest r) {
  r.created_at = clock_.now_ms();
  auto seq = store_.write([&](Database& db) -> std::int64_t {
    // A repeated id writes neither row nor event, and the caller gets false.
    if (select_one(db, user_id, r.id)) return 0;
    db.prepare(
          "INSERT INTO chat_requests (user_id, id, agent_id, input, output, question, status, "
          "error, file_ids, sources, task_id, debug, intent, created_at, updated_at) VALUES (?1, "
          "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14)")
        .bind_all(user_id, r.id, r.agent_id, r.input, r.output, json_text(r.question), r.status,
                  r.error, r.file_ids.dump(), json_text(r.sources), r.task_id, r.debug,
                  json_text(r.intent), r.created_at)
        .run();
    return append_event(db, user_id, r.id, json({{"type", "status"}, {"status", r.status}}).dump());
  });
  if (seq == 0) return false;
  publish(user_id, r.id, seq);
  return true;
}

std::optional<ChatRequest> Conversations::find(const std::string& user_id, const std::string& id) {
  return store_.read([&](Database& db) { return select_one(db, user_id, id); });
}

std::vector<ChatRequest> Conversations::list(const std::string& user_id,
                                             const std::string& agent_id) {
  return store_.read([&](Database& db) {
    std::vector<ChatRequest> out;
    auto st = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM chat_requests WHERE user_id = ?1 AND agent_id = ?2 ORDER BY seq");
    st.bind_all(user_id, agent_id);
    while (st.step()) out.push_back(from_row(st));
    return out;
  });
}

bool Conversations::update(const std::string& user_id, const std::string& id,
                           const std::function<bool(ChatRequest&)>& change, const json& event) {
  auto seq = store_.write([&](Database& db) -> std::int64_t {
    auto r = select_one(db, user_id, id);
    // change edits a copy read inside this transaction, so it decides on the current state;
    // returning false leaves request and log untouched. The update below stores output, question,
    // status, error, sources and task_id, so edits to other members are lost.
    if (!r || !change(*r)) return 0;
    db.prepare(
          "UPDATE chat_requests SET output = ?3, question = ?4, status = ?5, error = ?6, sources "
          "= ?7, task_id = ?8, updated_at = ?9 WHERE user_id = ?1 AND id = ?2")
        .bind_all(user_id, id, r->output, json_text(r->question), r->status, r->error,
                  json_text(r->sources), r->task_id, clock_.now_ms())
        .run();
    return append_event(db, user_id, id, event.dump());
  });
  if (seq == 0) return false;
  publish(user_id, id, seq);
  return true;
}

void Conversations::progress(const std::string& user_id, const std::string& id,
                             const std::string& description) {
  auto seq = store_.write([&](Database& db) -> std::int64_t {
    auto r = select_one(db, user_id, id);
    // Notes go to unfinished debug requests alone. One added after the final status would come
    // after a reader had been told that the log ended.
    if (!r || !r->debug || r->finished()) return 0;
    // The client recognises a note by its first bytes, so `type` must come first (a json
    // object would sort its members).
    return append_event(db, user_id, id,
                        R"({"type":"progress","id":)" + json(id).dump() + R"(,"description":)" +
                            json(description).dump() + "}");
  });
  if (seq) publish(user_id, id, seq);
}

std::size_t Conversations::clear(const std::string& user_id, const std::string& agent_id) {
  auto ids = store_.write([&](Database& db) {
    std::vector<std::string> removed;
    auto st = db.prepare("SELECT id FROM chat_requests WHERE user_id = ?1 AND agent_id = ?2");
    st.bind_all(user_id, agent_id);
    while (st.step()) removed.push_back(st.text(0));
    db.prepare("DELETE FROM chat_requests WHERE user_id = ?1 AND agent_id = ?2")
        .bind_all(user_id, agent_id)
        .run();
    return removed;
  });
  // The largest number is above any reader's position, so waiting readers wake, and a later wait
  // returns at once. Their next events_after finds no request and reports the end.
  for (const auto& id : ids) publish(user_id, id, INT64_MAX);
  return ids.size();
}

void Conversations::fail_unfinished(const std::string& error) {
  store_.write([&](Database& db) {
    // The rows are collected first, because the loop changes the status that the query selects on.
    // Nothing is published here, so readers already waiting are not woken; run this before they
    // start.
    std::vector<std::pair<std::string, std::string>> open;
    auto st =
        db.prepare("SELECT user_id, id FROM chat_requests WHERE status IN ('queued', 'running')");
    while (st.step()) open.emplace_back(st.text(0), st.text(1));
    for (const auto& [user_id, id] : open) {
      db.prepare(
            "UPDATE chat_requests SET status = 'failed', error = ?3, updated_at = ?4 WHERE "
            "user_id = ?1 AND id = ?2")
          .bind_all(user_id, id, error, clock_.now_ms())
          .run();
      append_event(db, user_id, id, json({{"type", "status"}, {"status", "failed"}}).dump());
    }
  });
}

EventBatch Conversations::events_after(const std::string& user_id, const std::string& id,
                                       std::int64_t after) {
  return store_.read([&](Database& db) {
    EventBatch batch;
    // Starting from the caller's position means that an empty batch leaves it unchanged.
    batch.last = after;
    auto r = select_one(db, user_id, id);
    if (!r) {
      // A cleared request ends the stream instead of leaving the reader waiting for events that
      // cannot come.
      batch.ended = true;
      return batch;
    }
    auto st = db.prepare(
        "SELECT seq, payload FROM chat_events WHERE user_id = ?1 AND request_id = ?2 AND seq > "
        "?3 ORDER BY seq");
    st.bind_all(user_id, id, after);
    while (st.step()) {
      batch.last = st.integer(0);
      // One server-sent event per row: an id line, a data line and a blank line. The payloads are
      // compact JSON, where line breaks inside strings are escaped, so one data line is enough.
      batch.text += "id: " + std::to_string(batch.last) + "\ndata: " + st.text(1) + "\n\n";
    }
    // Every change is written with its event, so a finished request has no event after its last.
    batch.ended = r->finished();
    return batch;
  });
}

void Conversations::wait(const std::string& user_id, const std::string& id, std::int64_t after,
                         std::uint64_t token, std::function<void()> wake) {
  auto key = waiter_key(user_id, id);
  {
    std::lock_guard lock(mutex_);
    auto it = latest_.find(key);
    // Checked under the mutex that publish takes, so an event between reading and waiting is not
    // missed. If the reader stopped at 4 and 5 was published meanwhile, 5 > 4 and it is woken at
    // once; at 4 it is registered. A token holds one waiter, and waiting again replaces it.
    if (it == latest_.end() || it->second <= after) {
      waiters_[token] = {key, std::move(wake)};
      return;
    }
    waiters_.erase(token);
  }
  // Runs on the calling thread before wait returns, so the caller must be ready for its callback
  // by then.
  wake();
}

void Conversations::forget(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  // Stops later wakes, but a callback that publish has already taken out may still run after this
  // returns.
  waiters_.erase(token);
}

std::uint64_t Conversations::new_token() {
  std::lock_guard lock(mutex_);
  return next_token_++;
}

}  // namespace qb::data
