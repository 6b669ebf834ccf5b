/*
 * Keeps calls, their search entries, recordings and follow-ups in the database and shapes them as
 * JSON. A call's `seq` ties it all together: it is the row id of the search entry, the key of the
 * recording, the sort order of the list and the content of a page cursor. Rows are read by column
 * position through two shared column lists, and every write to a call goes through the same
 * update, which also renews the search entry. The functions open no transaction themselves, so
 * writes that belong together depend on the caller's.
 */
#include "sim/phone/call_log.hpp"

#include <algorithm>
#include <cctype>

#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace qb::sim::phone {

using nlohmann::json;
using store::Database;

namespace {

// read_call() reads these by position, so a new column belongs at the end with the next index, 26.
// list_calls() splits the text at ", ", so that exact separator must stay.
constexpr const char* kColumns =
    "seq, id, user_id, agent_id, agent_name, direction, contact_name, external_number, "
    "started_at, connected_at, ended_at, timezone, connected_seconds, status, hold_state, urgent, "
    "alert_reason, task_title, task_group_id, task_item_id, dtmf_history, handoff_number, "
    "scenario, summary, transcript, has_recording";

// Empty optional text is stored as NULL, and the readers turn NULL back into "", so the two count
// as the same thing throughout.
std::optional<std::string> nonempty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::int64_t> optional_int(store::Statement& st, int column) {
  if (st.is_null(column)) return std::nullopt;
  return st.integer(column);
}

CallRecord read_call(store::Statement& st) {
  CallRecord c;
  c.seq = st.integer(0);
  c.id = st.text(1);
  c.user_id = st.text(2);
  c.agent_id = st.text(3);
  c.agent_name = st.text(4);
  c.direction = st.text(5);
  c.contact_name = st.optional_text(6).value_or("");
  c.external_number = st.text(7);
  c.started_at = st.integer(8);
  c.connected_at = optional_int(st, 9);
  c.ended_at = optional_int(st, 10);
  c.timezone = st.text(11);
  // The column holds whole seconds: update_call() cuts the fraction off, so 12.9 comes back as 12.
  c.connected_seconds = static_cast<double>(st.integer(12));
  c.status = st.text(13);
  c.hold_state = st.optional_text(14).value_or("");
  c.urgent = st.integer(15) != 0;
  c.alert_reason = st.optional_text(16).value_or("");
  c.task_title = st.optional_text(17).value_or("");
  c.task_group_id = st.optional_text(18).value_or("");
  c.task_item_id = st.optional_text(19).value_or("");
  // Exceptions are switched off, so damaged text gives a value that is not an array and the call
  // is still read, with an empty key history.
  auto dtmf = json::parse(st.text(20), nullptr, false);
  if (dtmf.is_array())
    for (const auto& d : dtmf)
      if (d.is_string()) c.dtmf_history.push_back(d.get<std::string>());
  c.handoff_number = st.optional_text(21).value_or("");
  c.scenario = st.text(22);
  c.summary = st.text(23);
  c.transcript = st.text(24);
  c.has_recording = st.integer(25) != 0;
  return c;
}

// Numbers are found by their digits, whole or by their last 10, 7 or 4.
std::string number_terms(const std::string& number) {
  // The index matches words from their start only, so the ends of a number need entries of their
  // own. 12345678901 is indexed as itself, 2345678901, 5678901 and 8901. The strict comparison
  // below keeps a number of exactly 10 digits from being listed twice.
  std::string digits;
  for (char ch : number)
    if (ch >= '0' && ch <= '9') digits += ch;
  std::string out = digits;
  for (std::size_t n : {10u, 7u, 4u})
    if (digits.size() > n) out += " " + digits.substr(digits.size() - n);
  return out;
}

void write_search(Database& db, const CallRecord& c) {
  // The entry is replaced as a whole, so old words do not stay findable. For a new call the delete
  // simply finds nothing.
  db.prepare("DELETE FROM calls_search WHERE rowid = ?1").bind_all(c.seq).run();
  db.prepare(
        "INSERT INTO calls_search (rowid, names, numbers, summary, transcript) VALUES (?1, ?2, "
        "?3, ?4, ?5)")
      .bind_all(c.seq, c.contact_name, number_terms(c.external_number), c.summary, c.transcript)
      .run();
}

std::string cursor_of(const CallRecord& c) {
  // The prefix marks the format, so parse_cursor() can turn down a text that decodes but was made
  // in another way.
  return crypto::base64url_encode("v1:" + std::to_string(c.seq));
}

std::optional<std::int64_t> parse_cursor(const std::string& cursor) {
  auto raw = crypto::base64url_decode(cursor);
  if (!raw || raw->rfind("v1:", 0) != 0) return std::nullopt;
  auto digits = raw->substr(3);
  // Eighteen digits always fit into 64 bits, so stoll() below cannot throw for a number out of
  // range. The digit test also rules out signs and spaces.
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits);
}

json follow_up_json(const FollowUp& f, const std::string& callback_status) {
  json out = {{"id", f.id},
              {"version", f.version},
              {"category", f.category},
              {"status", f.status},
              {"actionStatus", f.action_status},
              {"externalNumber", f.external_number},
              {"urgentFlagged", f.urgent},
              {"timezone", f.timezone}};
  // From here on, members without a value are left out of the answer instead of being sent empty.
  if (!f.contact_name.empty()) out["contactName"] = f.contact_name;
  if (!f.task_group_title.empty()) out["taskGroupTitle"] = f.task_group_title;
  if (f.desired_at) out["desiredAt"] = iso8601(*f.desired_at);
  if (!f.callback_call_id.empty()) {
    out["callbackCallId"] = f.callback_call_id;
    // An empty status means that the callback's call was not found; its id is still given.
    if (!callback_status.empty()) out["callbackStatus"] = callback_status;
  }
  return out;
}

// Serves both reading and inserting: read_follow_up() uses the positions 0 to 15 and
// insert_follow_up() binds ?1 to ?16 in this order. A change here has to be made in both.
constexpr const char* kFollowUpColumns =
    "id, user_id, agent_id, call_id, category, status, action_status, contact_name, "
    "external_number, urgent, task_group_title, desired_at, timezone, callback_call_id, version, "
    "created_at";

FollowUp read_follow_up(store::Statement& st) {
  FollowUp f;
  f.id = st.text(0);
  f.user_id = st.text(1);
  f.agent_id = st.text(2);
  f.call_id = st.optional_text(3).value_or("");
  f.category = st.text(4);
  f.status = st.text(5);
  f.action_status = st.text(6);
  f.contact_name = st.optional_text(7).value_or("");
  f.external_number = st.text(8);
  f.urgent = st.integer(9) != 0;
  f.task_group_title = st.optional_text(10).value_or("");
  f.desired_at = optional_int(st, 11);
  f.timezone = st.text(12);
  f.callback_call_id = st.optional_text(13).value_or("");
  f.version = st.integer(14);
  f.created_at = st.integer(15);
  return f;
}

}  // namespace

void insert_call(Database& db, CallRecord& c) {
  // Writes only what is known when a call starts. The other columns, and the search entry, follow
  // through update_call() at the end.
  db.prepare(
        "INSERT INTO calls (id, user_id, agent_id, agent_name, direction, contact_name, "
        "external_number, started_at, timezone, status, task_title, task_group_id, task_item_id, "
        "scenario, handoff_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15)")
      .bind_all(c.id, c.user_id, c.agent_id, c.agent_name, c.direction, nonempty(c.contact_name),
                c.external_number, c.started_at, c.timezone, c.status, nonempty(c.task_title),
                nonempty(c.task_group_id), nonempty(c.task_item_id), c.scenario,
                nonempty(c.handoff_number))
      .run();
  // Must be asked before update_call(), which finds the row by `seq` and itself inserts into the
  // search table, which could change the answer.
  auto st = db.prepare("SELECT last_insert_rowid()");
  st.step();
  c.seq = st.integer(0);
  update_call(db, c);
}

// Agent, direction, number, start, time zone, scenario and task members are not in the statement.
// Changing them in the record after the insert does not reach the row.
void update_call(Database& db, const CallRecord& c) {
  json dtmf = c.dtmf_history;
  db.prepare(
        "UPDATE calls SET connected_at = ?2, ended_at = ?3, connected_seconds = ?4, status = ?5, "
        "hold_state = ?6, urgent = ?7, alert_reason = ?8, dtmf_history = ?9, handoff_number = "
        "?10, summary = ?11, transcript = ?12, has_recording = ?13, contact_name = ?14 WHERE seq "
        "= ?1")
      .bind_all(c.seq, c.connected_at, c.ended_at, static_cast<std::int64_t>(c.connected_seconds),
                c.status, nonempty(c.hold_state), c.urgent, nonempty(c.alert_reason), dtmf.dump(),
                nonempty(c.handoff_number), c.summary, c.transcript, c.has_recording,
                nonempty(c.contact_name))
      .run();
  // changes() speaks of the latest write, so it has to be read before another statement writes.
  // Without the test a call whose row is gone would get a search entry again.
  if (db.changes() > 0) write_search(db, c);  // none when the account has gone meanwhile
}

std::optional<CallRecord> find_call(Database& db, const std::string& user_id,
                                    const std::string& id) {
  // The account is part of the condition, so the id of another account's call is answered as not
  // found.
  auto st =
      db.prepare(std::string("SELECT ") + kColumns + " FROM calls WHERE user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return read_call(st);
}

std::optional<std::string> match_expression(const std::string& text) {
  std::string out;
  std::string word;
  int words = 0;
  auto flush = [&] {
    // Two separators in a row leave an empty word, which is skipped. After 16 words the rest of
    // the text is ignored, which bounds the size of the query.
    if (word.empty() || words >= 16) return word.clear();
    if (!out.empty()) out += ' ';
    // The quotes make words such as OR and NOT plain search words, and the star after them asks
    // for a prefix. The text Anna's bill becomes "Anna"* "s"* "bill"*.
    out += "\"" + word + "\"*";
    ++words;
    word.clear();
  };
  // Unsigned, because isalnum() is undefined for negative values and the test for 0x80 would never
  // hold with a signed char.
  for (unsigned char ch : text) {
    // Letters, digits and every byte of a non-ASCII character belong to words.
    if (std::isalnum(ch) || ch >= 0x80)
      word += static_cast<char>(ch);
    else
      flush();
  }
  // The last word usually has no separator behind it, so it is still waiting here.
  flush();
  if (out.empty()) return std::nullopt;
  return out;
}

CallPage list_calls(Database& db, const std::string& user_id, const CallQuery& query) {
  // Calls are stored as they start, so `seq` runs in start order. A search walks the index
  // from the newest match down and stops once the page is full.
  auto match = match_expression(query.q);
  std::string columns = kColumns;
  std::string sql;
  if (match) {
    std::string prefixed;
    // Puts "c." before each name, turning "seq, id" into "c.seq, c.id". Both joined tables have a
    // summary and a transcript, and a bare name would be ambiguous.
    for (std::size_t at = 0; at < columns.size();) {
      auto comma = columns.find(", ", at);
      auto name = columns.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      prefixed += (prefixed.empty() ? "c." : ", c.") + name;
      at = comma == std::string::npos ? columns.size() : comma + 2;
    }
    sql =
        "SELECT " + prefixed +
        " FROM calls_search JOIN calls c ON c.seq = calls_search.rowid WHERE calls_search MATCH ?4 "
        "AND c.user_id = ?1";
  } else {
    // Uses the alias c here as well, so the filters added below fit both forms of the query.
    sql = "SELECT " + columns + " FROM calls c WHERE c.user_id = ?1";
  }
  // Each placeholder has a fixed number whether or not its condition is present. The binds further
  // down repeat the same tests, so a condition and its bind must be changed together.
  if (!query.agent_id.empty()) sql += " AND c.agent_id = ?2";
  if (!query.call_id.empty()) sql += " AND c.id = ?3";
  auto cursor = query.before.empty() ? std::nullopt : parse_cursor(query.before);
  // Strictly less, because the cursor names the last call already shown. Calls that start
  // meanwhile get a higher `seq` and do not shift the older pages.
  if (cursor) sql += match ? " AND calls_search.rowid < ?5" : " AND c.seq < ?5";
  sql += match ? " ORDER BY calls_search.rowid DESC LIMIT ?6" : " ORDER BY c.seq DESC LIMIT ?6";
  auto st = db.prepare(sql);
  st.bind(1, user_id);
  if (!query.agent_id.empty()) st.bind(2, query.agent_id);
  if (!query.call_id.empty()) st.bind(3, query.call_id);
  if (match) st.bind(4, *match);
  if (cursor) st.bind(5, *cursor);
  // Asks for one row more than the page holds, only to learn whether another page follows.
  st.bind(6, static_cast<std::int64_t>(query.limit + 1));
  CallPage page;
  while (st.step()) page.calls.push_back(read_call(st));
  // With a limit of 25, a 26th row is dropped and the cursor is made from the 25th. Exactly 25
  // rows leave `next` unset, so the reader does not fetch an empty page.
  if (page.calls.size() > query.limit) {
    page.calls.pop_back();
    page.next = cursor_of(page.calls.back());
  }
  return page;
}

std::vector<CallRecord> live_calls(Database& db, const std::string& user_id) {
  // The same condition as CallRecord::live(), written in SQL; the two need to stay in step.
  auto st = db.prepare(std::string("SELECT ") + kColumns +
                       " FROM calls WHERE user_id = ?1 AND ended_at IS NULL AND status IN "
                       "('connecting', 'in-progress') ORDER BY seq DESC");
  st.bind_all(user_id);
  std::vector<CallRecord> out;
  while (st.step()) out.push_back(read_call(st));
  return out;
}

int end_unfinished_calls(Database& db, std::int64_t now) {
  // Wider than live_calls(): either sign is enough, so a row with an end time but a live status,
  // or the reverse, is put right as well.
  auto st =
      db.prepare(std::string("SELECT ") + kColumns +
                 " FROM calls WHERE ended_at IS NULL OR status IN ('connecting', 'in-progress')");
  // All rows are collected before the first update, so that the query is not still walking the
  // table while its rows change.
  std::vector<CallRecord> open;
  while (st.step()) open.push_back(read_call(st));
  for (auto& c : open) {
    // The call ended when the service stopped: as far as it was last stored.
    bool connected = c.connected_at.has_value();
    // Times are in milliseconds. A call connected at 1000000 with 42 stored seconds ended at
    // 1042000; one that never connected ends at its start.
    auto last = connected ? *c.connected_at + static_cast<std::int64_t>(c.connected_seconds * 1000)
                          : c.started_at;
    // The end is not put before the start, and `now` caps it in every case. An end time that was
    // already stored is replaced too.
    c.ended_at = std::min(now, std::max(last, c.started_at));
    c.hold_state.clear();
    // Whether the call ever connected decides: a cut-off conversation counts as completed, an
    // attempt that nobody answered as failed.
    c.status = connected ? "completed" : "failed";
    // The note goes on a line of its own below what was said, and stands alone when there was
    // nothing.
    if (!c.transcript.empty()) c.transcript += "\n";
    c.transcript += "[The call was cut off: the local Quorbell service stopped during it.]";
    if (c.summary.empty()) c.summary = "The call ended early because the local service stopped.";
    // Also renews the search entry, so the added note and summary can be found.
    update_call(db, c);
  }
  // Task calls that were running are lost with the service; their items can be retried.
  db.prepare(
        "UPDATE task_items SET status = 'failed', outcome_notes = 'The local service stopped "
        "during this call.', alert_requested = 0 WHERE status IN ('calling', 'waiting-hold')")
      .run();
  // Counts the calls only, not the task items changed above.
  return static_cast<int>(open.size());
}

void store_recording(Database& db, std::int64_t call_seq, const std::string& wav) {
  // Storing a recording does not touch `has_recording`. The caller sets that in the record and
  // saves it with update_call().
  db.prepare("INSERT OR REPLACE INTO call_recordings (call_seq, wav) VALUES (?1, ?2)")
      .bind_all(call_seq, store::Blob{wav})
      .run();
}

std::optional<std::string> recording(Database& db, std::int64_t call_seq) {
  auto st = db.prepare("SELECT wav FROM call_recordings WHERE call_seq = ?1");
  st.bind_all(call_seq);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

json call_json(const CallRecord& c, const json& actions) {
  // The transcript and summary are only announced by flags here, which keeps a list of calls
  // small; their text is not part of this answer.
  json out = {{"id", c.id},
              {"agentId", c.agent_id},
              {"agentName", c.agent_name},
              {"direction", c.direction},
              {"externalNumber", c.external_number},
              {"startedAt", iso8601(c.started_at)},
              {"timezone", c.timezone},
              {"connectedSeconds", c.connected_seconds},
              {"status", c.status},
              {"urgentFlagged", c.urgent},
              {"dtmfHistory", c.dtmf_history},
              {"actions", actions},
              {"hasRecording", c.has_recording},
              {"hasTranscript", !c.transcript.empty()},
              {"hasSummary", !c.summary.empty()}};
  // Members without a value are left out, so a missing "endedAt" means that the call has no end
  // time yet.
  if (!c.contact_name.empty()) out["contactName"] = c.contact_name;
  if (c.connected_at) out["connectedAt"] = iso8601(*c.connected_at);
  if (c.ended_at) out["endedAt"] = iso8601(*c.ended_at);
  if (!c.hold_state.empty()) out["holdState"] = c.hold_state;
  if (!c.task_title.empty()) out["taskTitle"] = c.task_title;
  if (!c.handoff_number.empty()) out["handoffNumber"] = c.handoff_number;
  if (!c.alert_reason.empty()) out["alertReason"] = c.alert_reason;
  return out;
}

json call_actions(Database& db, const std::string& call_id) {
  json out = json::array();
  // The row id settles the order of follow-ups created at the same moment, so repeated answers
  // list them alike.
  auto st = db.prepare(std::string("SELECT ") + kFollowUpColumns +
                       " FROM followups WHERE call_id = ?1 ORDER BY created_at, rowid");
  st.bind_all(call_id);
  while (st.step()) {
    auto f = read_follow_up(st);
    // Only the category "booking-approval" is shown as an approval; any other counts as a
    // follow-up. The follow-up's id serves as the action's id and as its reference.
    json a = {{"id", f.id},
              {"kind", f.category == "booking-approval" ? "approval" : "follow-up"},
              {"status", f.status},
              {"reference", f.id}};
    if (f.desired_at) a["scheduledAt"] = iso8601(*f.desired_at);
    out.push_back(std::move(a));
  }
  return out;
}

void insert_follow_up(Database& db, const FollowUp& f) {
  db.prepare(std::string("INSERT INTO followups (") + kFollowUpColumns +
             ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)")
      .bind_all(f.id, f.user_id, f.agent_id, nonempty(f.call_id), f.category, f.status,
                f.action_status, nonempty(f.contact_name), f.external_number, f.urgent,
                nonempty(f.task_group_title), f.desired_at, f.timezone,
                nonempty(f.callback_call_id), f.version, f.created_at)
      .run();
}

std::optional<FollowUp> find_follow_up(Database& db, const std::string& user_id,
                                       const std::string& id) {
  auto st = db.prepare(std::string("SELECT ") + kFollowUpColumns +
                       " FROM followups WHERE user_id = ?1 AND id = ?2");
  st.bind_all(user_id, id);
  if (!st.step()) return std::nullopt;
  return read_follow_up(st);
}

void update_follow_up(Database& db, FollowUp& f) {
  // Raised in the caller's object, not in SQL, so that the object carries the stored version
  // afterwards and can be answered without reading the row again. A new follow-up goes from 1 to
  // 2.
  ++f.version;
  db.prepare(
        "UPDATE followups SET status = ?2, action_status = ?3, callback_call_id = ?4, version = "
        "?5 WHERE id = ?1")
      .bind_all(f.id, f.status, f.action_status, nonempty(f.callback_call_id), f.version)
      .run();
}

json follow_ups_json(Database& db, const std::string& user_id, const std::string& agent_id) {
  json out = json::array();
  auto st = db.prepare(std::string("SELECT ") + kFollowUpColumns +
                       " FROM followups WHERE user_id = ?1 AND agent_id = ?2 ORDER BY created_at, "
                       "rowid");
  st.bind_all(user_id, agent_id);
  // Reads the whole list first, so this query has finished before find_call() runs one of its own
  // for each callback.
  std::vector<FollowUp> all;
  while (st.step()) all.push_back(read_follow_up(st));
  for (const auto& f : all) {
    std::string callback_status;
    if (!f.callback_call_id.empty()) {
      // A callback call that cannot be found leaves the status empty, and follow_up_json() then
      // omits it.
      if (auto c = find_call(db, user_id, f.callback_call_id)) callback_status = c->status;
    }
    out.push_back(follow_up_json(f, callback_status));
  }
  return out;
}

}  // namespace qb::sim::phone
