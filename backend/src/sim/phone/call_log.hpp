#pragma once
// The stored call log: one row per simulated call with its search entry, recordings, and the
// follow-up tasks that calls leave behind. Everything here runs inside a Store transaction.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace qb::sim::phone {

struct CallRecord {
  std::int64_t seq = 0;
  std::string id;
  std::string user_id;
  std::string agent_id;
  std::string agent_name;
  std::string direction = "incoming";
  std::string contact_name;
  std::string external_number;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> connected_at;
  std::optional<std::int64_t> ended_at;
  std::string timezone = "UTC";
  double connected_seconds = 0;
  std::string status = "connecting";
  std::string hold_state;  // "on-hold" or ""
  bool urgent = false;
  std::string alert_reason;
  std::string task_title;
  std::string task_group_id;
  std::string task_item_id;
  std::vector<std::string> dtmf_history;
  std::string handoff_number;
  std::string scenario;
  std::string summary;
  std::string transcript;
  bool has_recording = false;

  bool live() const { return !ended_at && (status == "connecting" || status == "in-progress"); }
};

// Inserts the call (with its search entry); sets `seq`.
void insert_call(store::Database& db, CallRecord& call);
// Writes every mutable member and refreshes the search entry.
void update_call(store::Database& db, const CallRecord& call);
std::optional<CallRecord> find_call(store::Database& db, const std::string& user_id,
                                    const std::string& id);

struct CallQuery {
  std::string agent_id;  // "" for every agent
  std::string q;         // search text, "" for none
  std::string call_id;   // "" for every call
  std::string before;    // cursor of the previous page
  std::size_t limit = 25;
};
struct CallPage {
  std::vector<CallRecord> calls;
  std::optional<std::string> next;
};
// Newest first (in the order calls started). An unreadable cursor reads as none.
CallPage list_calls(store::Database& db, const std::string& user_id, const CallQuery& query);

// The FTS5 query for a search text: every word a quoted prefix term, all of them required.
// None when the text has no word.
std::optional<std::string> match_expression(const std::string& text);

// Calls of this account that are connecting or in progress.
std::vector<CallRecord> live_calls(store::Database& db, const std::string& user_id);
// Ends every call that a stopped service left live, at the point it was last stored; answers
// how many.
int end_unfinished_calls(store::Database& db, std::int64_t now);

void store_recording(store::Database& db, std::int64_t call_seq, const std::string& wav);
std::optional<std::string> recording(store::Database& db, std::int64_t call_seq);

// The record as the call log answers it. `actions` are its follow-ups.
nlohmann::json call_json(const CallRecord& call, const nlohmann::json& actions);
// The call actions of a call: one per follow-up it created.
nlohmann::json call_actions(store::Database& db, const std::string& call_id);

struct FollowUp {
  std::string id;
  std::string user_id;
  std::string agent_id;
  std::string call_id;
  std::string category;
  std::string status = "open";
  std::string action_status;
  std::string contact_name;
  std::string external_number;
  bool urgent = false;
  std::string task_group_title;
  std::optional<std::int64_t> desired_at;
  std::string timezone = "UTC";
  std::string callback_call_id;
  std::int64_t version = 1;
  std::int64_t created_at = 0;
};

void insert_follow_up(store::Database& db, const FollowUp& f);
std::optional<FollowUp> find_follow_up(store::Database& db, const std::string& user_id,
                                       const std::string& id);
// Writes status, action status and callback, and raises the version by one.
void update_follow_up(store::Database& db, FollowUp& f);
// Follow-ups of an agent as the tasks list answers them, oldest first.
nlohmann::json follow_ups_json(store::Database& db, const std::string& user_id,
                               const std::string& agent_id);

}  // namespace qb::sim::phone
