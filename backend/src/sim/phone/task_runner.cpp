// The task side of the phone simulator: approved outgoing calls and task groups picked up from
// the database, one call at a time per group, the effects of task calls, the follow-ups that
// calls leave behind, and the actions on groups and follow-ups.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "data/calendar_connections.hpp"
#include "sim/assistant/directory.hpp"
#include "sim/calendar.hpp"
#include "sim/phone/simulator.hpp"
#include "sim/phone/task_plan.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"

namespace qb::sim::phone {

using nlohmann::json;

namespace {

constexpr std::int64_t kRetryAfter = 30 * kSecond;  // call time before a retry
constexpr std::int64_t kHelpWait = 15 * kSecond;  // how long the assistant waits for the subscriber

// The name the local directory gives a number, or "".
std::string directory_name(const std::string& number) {
  // Walks the directory trade by trade and stops at the first business with exactly this number;
  // the formatting of both numbers has to match.
  for (const auto& trade : assistant::trades()) {
    // Cuts the last letter to get the singular, so this relies on trade names whose plural is one
    // added letter.
    std::string singular = trade.substr(0, trade.size() - 1);
    for (const auto& b : assistant::businesses(singular, 6))
      if (b.phone == number) return b.name;
  }
  return "";
}

// `urgent` matters only for callbacks. The last line is the fallback for categories not listed,
// and follow_up_action relies on it for "booking-review".
std::string action_status_of(const std::string& category, bool urgent) {
  if (category == "callback")
    return urgent ? "Call back as soon as possible" : "Call back requested";
  if (category == "complaint") return "Manager to follow up";
  if (category == "message") return "Message to pass on";
  if (category == "order-request") return "Order to confirm";
  if (category == "booking-approval") return "Waiting for your approval";
  return "Check how the booking went";
}

// Next Tuesday at 9:30 UTC, as the booking scenario asks.
std::int64_t next_tuesday(std::int64_t now) {
  std::int64_t day = now / kDay;         // day 0 was a Thursday
  std::int64_t weekday = (day + 4) % 7;  // 0 Sunday
  // Days until Tuesday, with 7 added before the remainder so it cannot go negative: from a
  // Thursday (4) it is (2 - 4 + 7) % 7 = 5.
  std::int64_t ahead = (2 - weekday + 7) % 7;
  // On a Tuesday the result is a week later, even before 9:30, so it is never the current day.
  if (ahead == 0) ahead = 7;
  return (day + ahead) * kDay + 9 * kHour + 30 * kMinute;
}

// 16 random bytes written as 32 hex characters.
std::string new_id() { return crypto::hex_encode(crypto::random_bytes(16)); }

// Filled by position in find_group, so the order of these fields has to follow the columns of its
// SELECT.
struct GroupRow {
  std::string user_id, id, agent_id, title, goal, category, status, business_number, retry_policy;
};

// With an empty user_id the owner condition holds for every row; with any other value a group of
// another user is reported as not found.
std::optional<GroupRow> find_group(store::Database& db, const std::string& user_id,
                                   const std::string& id) {
  auto st = db.prepare(
      "SELECT user_id, id, agent_id, title, goal, category, status, business_number, retry_policy "
      "FROM task_groups WHERE id = ?1 AND (?2 = '' OR user_id = ?2)");
  st.bind_all(id, user_id);
  if (!st.step()) return std::nullopt;
  return GroupRow{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4),
                  st.text(5), st.text(6), st.text(7), st.text(8)};
}

// Writes the status without looking at the current one, so callers check beforehand that the
// change is allowed. It needs the Database of a running store_.write.
void set_group_status(store::Database& db, const std::string& id, const std::string& status,
                      std::int64_t now) {
  db.prepare("UPDATE task_groups SET status = ?2, updated_at = ?3 WHERE id = ?1")
      .bind_all(id, status, now)
      .run();
}

}  // namespace

// Copies the queued work out in one read, then handles each entry with its own write, so one call
// that cannot start does not hold up the rest. At most 20 outgoing calls, oldest first, are taken
// per pass; the others stay queued for a later one. Groups are only switched to running here, and
// run_groups starts their calls.
void PhoneSim::poll_requests(std::int64_t now) {
  struct Outgoing {
    std::string user_id, id, agent_id, to, purpose;
  };
  auto [outgoing, groups] = store_.read([&](store::Database& db) {
    std::vector<Outgoing> calls;
    auto st = db.prepare(
        "SELECT user_id, id, agent_id, to_number, purpose FROM outgoing_calls WHERE status = "
        "'queued' ORDER BY created_at LIMIT 20");
    while (st.step()) calls.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
    std::vector<std::pair<std::string, std::optional<std::string>>> queued;
    auto g = db.prepare("SELECT id, scheduled_at FROM task_groups WHERE status = 'queued'");
    while (g.step()) queued.emplace_back(g.text(0), g.optional_text(1));
    return std::make_pair(calls, queued);
  });
  for (const auto& o : outgoing) {
    std::string call_id;
    try {
      auto agent = profile(o.user_id, o.agent_id);
      call_id = place_outgoing(o.user_id, agent, o.to, directory_name(o.to), o.purpose);
    } catch (const PhoneError& e) {
      // call_id stays empty after an error, and the write below uses that to store "failed" with
      // no call id.
      log::warn("an approved call could not start: " + e.message);
    }
    // Moves the row out of "queued" in either case; otherwise the next poll would place the same
    // call again.
    store_.write([&](store::Database& db) {
      db.prepare("UPDATE outgoing_calls SET status = ?2, call_id = ?3 WHERE id = ?1")
          .bind_all(o.id, call_id.empty() ? "failed" : "calling",
                    call_id.empty() ? std::nullopt : std::optional<std::string>(call_id))
          .run();
    });
  }
  for (const auto& [id, scheduled] : groups) {
    // A group without a schedule, or with one that parse_iso_time cannot read, has no due time and
    // starts at once.
    auto due = scheduled ? parse_iso_time(*scheduled) : std::nullopt;
    if (due && *due > now) continue;
    store_.write([&](store::Database& db) {
      // The status is tested again in the UPDATE, since the group may have been paused or
      // cancelled after the read above.
      db.prepare(
            "UPDATE task_groups SET status = 'running', updated_at = ?2 WHERE id = ?1 AND status = "
            "'queued'")
          .bind_all(id, now)
          .run();
    });
  }
}

// Sorts the items of each running group into three flags and acts on the first that applies: a
// live call blocks the group, a ready item starts, a retry not yet due makes the group wait. With
// none of them set the group is finished. Starting one item per pass and skipping active groups is
// what keeps a group to one call at a time.
void PhoneSim::run_groups(std::int64_t now) {
  struct Running {
    std::string user_id, id;
    bool active = false, pending = false, waiting = false;
  };
  auto groups = store_.read([&](store::Database& db) {
    std::vector<Running> out;
    auto st = db.prepare("SELECT user_id, id FROM task_groups WHERE status = 'running'");
    while (st.step()) out.push_back({st.text(0), st.text(1)});
    for (auto& g : out) {
      auto items = db.prepare("SELECT status, retry_at FROM task_items WHERE group_id = ?1");
      items.bind_all(g.id);
      while (items.step()) {
        auto status = items.text(0);
        if (status == "calling" || status == "waiting-hold") g.active = true;
        if (status == "queued") g.pending = true;
        if (status == "retry-scheduled") {
          // This test has to agree with the SELECT in start_item. If an item counted as pending
          // here but was not picked there, the group would try to start it on each pass and never
          // finish. A retry without a time counts as waiting in both places.
          if (!items.is_null(1) && items.integer(1) <= now)
            g.pending = true;
          else
            g.waiting = true;
        }
      }
    }
    return out;
  });
  for (const auto& g : groups) {
    if (g.active) continue;
    if (g.pending) {
      start_item(g.user_id, g.id, now);
      continue;
    }
    if (g.waiting) continue;
    // Every target has had its call.
    store_.write([&](store::Database& db) {
      // Cancelled items add to neither count, and a group without items ends as "failed" because
      // nothing was completed.
      int completed = 0, follow = 0;
      std::string unfinished;
      auto st = db.prepare(
          "SELECT status, contact_name, outcome_notes, alert_requested FROM task_items WHERE "
          "group_id = ?1 ORDER BY position");
      st.bind_all(g.id);
      while (st.step()) {
        auto status = st.text(0);
        if (status == "completed") ++completed;
        if (status == "voicemail-left" || status == "missed" || status == "failed") {
          ++follow;
          // One line per item that still needs work, joined by newlines and in position order.
          unfinished += (unfinished.empty() ? "" : "\n") + st.text(1) + ": " +
                        (status == "voicemail-left" ? "voicemail left, waiting for a call back."
                         : status == "missed"       ? "no answer; retry the call."
                                                    : "the call failed; retry it.");
        }
      }
      // Two completed items and one missed give "awaiting-followup"; two voicemails and nothing
      // completed give "failed", though both are still listed as unfinished work.
      auto status = completed == 0 ? "failed" : follow > 0 ? "awaiting-followup" : "completed";
      db.prepare(
            "UPDATE task_groups SET status = ?2, unfinished_work = ?3, updated_at = ?4 WHERE id = "
            "?1")
          .bind_all(g.id, status,
                    unfinished.empty() ? std::nullopt : std::optional<std::string>(unfinished), now)
          .run();
    });
  }
}

// Takes the first ready item of the group by position, plans its call from a seed, starts the call
// and then marks the item as calling. It returns quietly when the group or a ready item is gone,
// since both may have changed after run_groups looked.
void PhoneSim::start_item(const std::string& user_id, const std::string& group_id,
                          std::int64_t now) {
  struct Item {
    std::string id;
    TaskTarget target;
    int attempts = 0;
  };
  auto found = store_.read([&](store::Database& db) -> std::optional<std::pair<GroupRow, Item>> {
    auto group = find_group(db, user_id, group_id);
    if (!group) return std::nullopt;
    auto st = db.prepare(
        "SELECT id, position, contact_name, external_number, purpose, attempts FROM task_items "
        "WHERE group_id = ?1 AND (status = 'queued' OR (status = 'retry-scheduled' AND retry_at "
        "<= ?2)) ORDER BY position LIMIT 1");
    st.bind_all(group_id, now);
    if (!st.step()) return std::nullopt;
    Item item{st.text(0),
              {static_cast<int>(st.integer(1)), st.text(2), st.text(3), st.text(4)},
              static_cast<int>(st.integer(5))};
    return std::make_pair(*group, item);
  });
  if (!found) return;
  auto& [group, item] = *found;
  AgentProfile agent;
  try {
    // Without its agent only this item fails. The group keeps running, so the next pass moves on
    // to the following item and fails that one in the same way.
    agent = profile(user_id, group.agent_id);
  } catch (const PhoneError&) {
    store_.write([&](store::Database& db) {
      db.prepare(
            "UPDATE task_items SET status = 'failed', outcome_notes = 'The agent no longer "
            "exists.' WHERE id = ?1")
          .bind_all(item.id)
          .run();
    });
    return;
  }
  // A number set on the group replaces the agent's own in this local profile, and the voicemail
  // text then gives it as the callback number.
  if (!group.business_number.empty()) agent.business_number = group.business_number;
  // Group, position and attempt count all feed the seed: the first call of position 2 hashes
  // "<group id>|2|0" and its retry "<group id>|2|1". The same call thus repeats exactly, while a
  // retry gets fresh choices.
  auto seed = seed_ ^ seed_of(group.id + "|" + std::to_string(item.target.position) + "|" +
                              std::to_string(item.attempts));
  auto plan = plan_task_call(seed, group.category, item.attempts, now);
  // Only the "voicemail" policy leaves a message; under other policies the assistant hangs up on
  // the machine.
  auto script =
      task_script(plan, agent, item.target, group.goal, group.retry_policy == "voicemail");
  CallRecord record;
  record.user_id = user_id;
  record.agent_id = agent.id;
  record.direction = "outgoing";
  record.contact_name = item.target.name;
  record.external_number = item.target.number;
  record.task_title = group.title;
  record.task_group_id = group.id;
  record.task_item_id = item.id;
  // record and script are moved away here, so the later lines use the returned call and the plan
  // instead.
  auto& call = begin(std::move(record), agent, std::move(script));
  if (plan.pickup == TaskCallPlan::Pickup::NoAnswer) {
    // The script has no lines in this case, so the end is set by hand: the phone rings for 20
    // seconds and is never answered.
    call.answer_ms = kNever;
    call.end_ms = 20 * kSecond;
    call.end_status = "no-answer";
  } else {
    call.answer_ms = 3000;
    // Lines are laid out from the moment of the answer, so answer_ms has to be set first.
    call.plan_script(call.answer_ms);
  }
  store_.write([&](store::Database& db) {
    // attempts goes up after the plan was made from the old value, so planning counts from 0 while
    // task_call_ended already sees this call included. The "calling" status is what run_groups
    // reads as active.
    db.prepare(
          "UPDATE task_items SET status = 'calling', attempts = attempts + 1, call_id = ?2, "
          "retry_at = NULL, alert_requested = 0 WHERE id = ?1")
        .bind_all(item.id, call.record.id)
        .run();
  });
}

// Applies the effect string of a script segment, in the forms task_script writes, to the live call
// and to the item's row. The entries it leaves in call.facts are what task_call_ended later judges
// the outcome by. An effect without a branch, such as "hangup", changes nothing here.
void PhoneSim::task_effect(LiveCall& call, const Segment& seg, std::int64_t media) {
  const auto& effect = seg.effect;
  auto item_id = call.record.task_item_id;
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  if (effect.rfind("press:", 0) == 0) {
    auto digits = effect.substr(6);
    call.add_tones(media, digits);
    call.record.dtmf_history.push_back(digits);
    call.add_event(media, "Pressed " + digits + " in the phone menu.", "");
    store_.write([&](store::Database& db) {
      db.prepare(
            "UPDATE task_items SET dtmf_digits = COALESCE(dtmf_digits, '') || ?2 WHERE id = ?1")
          .bind_all(item_id, digits)
          .run();
    });
  } else if (effect.rfind("hold:", 0) == 0) {
    std::int64_t hold_ms = std::stoll(effect.substr(5));
    // The music, the replanned script and the "unhold" event share the time from + hold_ms and
    // have to stay equal. With from at 8000 and a hold of 15000, all three meet at 23000.
    auto from = call.after_current(media);
    call.record.hold_state = "on-hold";
    call.add_music(from, from + hold_ms);
    call.replan(from + hold_ms, {}, true);
    call.add_event(from, "On hold: the assistant stays quiet to save costs.", "");
    call.add_event(from + hold_ms, "The business came back on the line.", "unhold");
    store_.write([&](store::Database& db) {
      // Adds to the total, so several holds in one call or across retries sum up; 15000 ms counts
      // as 15.
      db.prepare("UPDATE task_items SET hold_seconds = hold_seconds + ?2 WHERE id = ?1")
          .bind_all(item_id, hold_ms / 1000)
          .run();
    });
  } else if (effect == "unhold") {
    // While the call's own on_hold flag is set, the hold text stays although the business is back.
    if (!call.on_hold) call.record.hold_state.clear();
  } else if (effect == "help") {
    call.facts["help"] = "1";
    // The replacement line waits kHelpWait past the current speech, which leaves the subscriber 15
    // seconds to step in before the assistant gives up on the question.
    auto from = call.after_current(media) + kHelpWait;
    call.add_event(media, "The assistant asked the subscriber for help with this call.", "");
    call.replan(
        from,
        {{Speaker::Agent, "I don't have that to hand. I'll ask them to call you back with it."}},
        true);
    store_.write([&](store::Database& db) {
      // The alert is shown by tasks() while the call is live. The note outlives it, and
      // task_call_ended puts the quote after it.
      db.prepare("UPDATE task_items SET alert_requested = 1, outcome_notes = ?2 WHERE id = ?1")
          .bind_all(item_id, std::string("The business asked for the account number on file; the "
                                         "assistant asked you for help."))
          .run();
    });
  } else if (effect.rfind("quote:", 0) == 0) {
    auto value = effect.substr(6);
    auto bar = value.find('|');
    // Splits at the first bar: "$185|2025-06-17T09:30Z" gives price "$185" and the time after it.
    // An empty price is kept as an empty fact but stored as NULL.
    call.facts["price"] = value.substr(0, bar);
    call.facts["availability"] = bar == std::string::npos ? "" : value.substr(bar + 1);
    // From here the item counts as completed, even if the call ends before the goodbye lines.
    call.facts["answered"] = "1";
    store_.write([&](store::Database& db) {
      db.prepare(
            "UPDATE task_items SET price_quote = ?2, availability = ?3, alert_requested = 0 WHERE "
            "id = ?1")
          .bind_all(item_id,
                    call.facts["price"].empty() ? std::nullopt
                                                : std::optional<std::string>(call.facts["price"]),
                    call.facts["availability"])
          .run();
    });
  } else if (effect == "voicemail") {
    // The fact decides the item's outcome, while end_status belongs to the call itself.
    call.facts["voicemail"] = "1";
    call.end_status = "voicemail";
  }
}

// Turns a finished call into the item's next status and note, and decides whether it is called
// again. The tests run from the strongest evidence to the weakest, so their order matters: an
// answer counts even if the user later took over, and a voicemail is recognised before the checks
// on how the call went.
void PhoneSim::task_call_ended(LiveCall& call, std::int64_t now) {
  const auto& r = call.record;
  store_.write([&](store::Database& db) {
    auto group = find_group(db, r.user_id, r.task_group_id);
    // A group deleted in the meantime has no item left to update.
    if (!group) return;
    std::string status, notes;
    int attempts = 0;
    {
      auto st = db.prepare("SELECT attempts, outcome_notes FROM task_items WHERE id = ?1");
      st.bind_all(r.task_item_id);
      if (st.step()) {
        attempts = static_cast<int>(st.integer(0));
        notes = st.optional_text(1).value_or("");
      }
    }
    if (call.facts.count("answered")) {
      status = "completed";
      auto price = call.facts["price"];
      // Gives "Quoted $185; earliest opening 2025-06-17T09:30Z.", or only the opening without a
      // price. An earlier help note stays in front.
      std::string found = (price.empty() ? "" : "Quoted " + price + "; ") + "earliest opening " +
                          call.facts["availability"] + ".";
      notes = notes.empty() ? found : notes + " " + found;
    } else if (call.facts.count("voicemail")) {
      status = "voicemail-left";
      notes = "Left a voicemail with the callback number.";
    } else if (!call.connected) {
      status = "missed";
      notes = "No answer.";
    } else if (call.agent_silent) {
      status = "completed";
      notes = notes.empty() ? "You took over this call." : notes;
    } else {
      status = group->retry_policy == "voicemail" ? "missed" : "failed";
      if (notes.empty()) notes = "The call ended before the business answered the question.";
    }
    // Overrides the outcome chosen above. group_action stores the cancelled group before it hangs
    // up, so the call it cuts off ends here as cancelled.
    if (group->status == "cancelled") status = "cancelled";
    // attempts includes the call that just ended: after the first it is 1 and a retry follows,
    // after the second it is 2 and the status stands. A voicemail that was left is not retried.
    bool retry = group->status != "cancelled" && group->retry_policy == "retry-once" &&
                 attempts < 2 && (status == "missed" || status == "failed");
    // The wait shrinks with the simulation speed: 30 seconds at speed 10 become 3 seconds of clock
    // time.
    auto retry_at = now + static_cast<std::int64_t>(static_cast<double>(kRetryAfter) / speed_);
    db.prepare(
          "UPDATE task_items SET status = ?2, outcome_notes = ?3, alert_requested = 0, retry_at = "
          "?4 WHERE id = ?1")
        .bind_all(r.task_item_id, retry ? "retry-scheduled" : status, notes,
                  retry ? std::optional<std::int64_t>(retry_at) : std::nullopt)
        .run();
  });
}

// The script names the category of the follow-up, and an empty one means the call leaves nothing
// behind. Contact details are copied from the call record, so later changes to the call do not
// reach the follow-up.
void PhoneSim::leave_follow_up(LiveCall& call, std::int64_t now) {
  const auto& category = call.script.follow_up;
  if (category.empty()) return;
  FollowUp f;
  f.id = new_id();
  f.user_id = call.record.user_id;
  f.agent_id = call.record.agent_id;
  f.call_id = call.record.id;
  f.category = category;
  f.urgent = call.record.urgent;
  f.action_status = action_status_of(category, f.urgent);
  f.contact_name = call.record.contact_name;
  f.external_number = call.record.external_number;
  f.timezone = call.record.timezone;
  f.created_at = now;
  if (category == "booking-approval")
    f.desired_at = next_tuesday(now);
  else if (category == "callback")
    f.desired_at = now + (f.urgent ? 0 : 2 * kHour);
  store_.write([&](store::Database& db) { insert_follow_up(db, f); });
}

json PhoneSim::tasks(const std::string& user_id, const std::string& agent_id) {
  std::map<std::string, std::string> sessions;  // item -> call that can be stepped into
  {
    // The lock covers only this copy of the live calls and is released before the database read.
    std::lock_guard lock(mutex_);
    for (const auto& [id, call] : calls_)
      if (!call->ended && call->record.user_id == user_id && !call->record.task_item_id.empty())
        sessions[call->record.task_item_id] = id;
  }
  return store_.read([&](store::Database& db) {
    json groups = json::array();
    auto st = db.prepare(
        "SELECT id, title, goal, category, status, location, scheduled_at, unfinished_work FROM "
        "task_groups WHERE user_id = ?1 AND agent_id = ?2 ORDER BY created_at, rowid");
    st.bind_all(user_id, agent_id);
    while (st.step()) {
      json g = {{"id", st.text(0)},       {"title", st.text(1)},  {"goal", st.text(2)},
                {"category", st.text(3)}, {"status", st.text(4)}, {"items", json::array()}};
      // Fields that are NULL are left out of the JSON rather than sent as null.
      if (auto v = st.optional_text(5)) g["location"] = *v;
      if (auto v = st.optional_text(6)) g["scheduledAt"] = *v;
      if (auto v = st.optional_text(7)) g["unfinishedWork"] = *v;
      auto items = db.prepare(
          "SELECT id, position, contact_name, external_number, status, purpose, price_quote, "
          "availability, dtmf_digits, hold_seconds, outcome_notes, alert_requested FROM task_items "
          "WHERE group_id = ?1 ORDER BY position");
      items.bind_all(st.text(0));
      while (items.step()) {
        json item = {{"id", items.text(0)},
                     {"position", items.integer(1)},
                     {"contactName", items.text(2)},
                     {"externalNumber", items.text(3)},
                     {"status", items.text(4)},
                     {"purpose", items.text(5)},
                     {"holdSeconds", items.integer(9)}};
        if (auto v = items.optional_text(6)) item["priceQuote"] = *v;
        if (auto v = items.optional_text(7)) item["availability"] = *v;
        if (auto v = items.optional_text(8)) item["dtmfDigits"] = *v;
        if (auto v = items.optional_text(10)) item["outcomeNotes"] = *v;
        auto status = items.text(4);
        // Both sides have to agree, since the row and the live call are read at different moments.
        // Without a live call there is no session to step into, so the alert is left out as well.
        if ((status == "calling" || status == "waiting-hold") && sessions.count(items.text(0))) {
          item["sessionId"] = sessions[items.text(0)];
          item["alertRequested"] = items.integer(11) != 0;
        }
        g["items"].push_back(std::move(item));
      }
      g["totalSteps"] = g["items"].size();
      groups.push_back(std::move(g));
    }
    return json{{"tasks", follow_ups_json(db, user_id, agent_id)}, {"taskGroups", groups}};
  });
}

// Handles the user's buttons on a group. mutex_ is held throughout, so the live call found here
// cannot change hands between the check and the action. Step-in actions go to that call; the
// others check the group's status, then write. Refusals are thrown as PhoneError before anything
// is stored.
void PhoneSim::group_action(const std::string& user_id, const std::string& group_id,
                            const std::string& action, const std::string& item_id,
                            const std::string& digits) {
  std::lock_guard lock(mutex_);
  auto now = clock_.now_ms();
  auto group = store_.read([&](store::Database& db) { return find_group(db, user_id, group_id); });
  if (!group) throw PhoneError{404, "NOT_FOUND", "This task no longer exists."};
  LiveCall* active = nullptr;
  for (auto& [id, call] : calls_)
    if (!call->ended && call->record.task_group_id == group_id) active = call.get();
  const auto& status = group->status;
  if (action.rfind("step-in-", 0) == 0) {
    static const std::map<std::string, std::string> kControls = {
        {"step-in-join", "join"},      {"step-in-take-over", "take-over"},
        {"step-in-hold", "hold"},      {"step-in-resume", "resume"},
        {"step-in-dtmf", "send-dtmf"}, {"step-in-hang-up", "hang-up"}};
    auto control = kControls.find(action);
    if (control == kControls.end())
      throw PhoneError{400, "INVALID_ACTION", "This task action does not exist."};
    if (!active)
      throw PhoneError{409, "NO_LIVE_CALL", "No call of this task can be stepped into now."};
    // Brings the call up to the present first, so the control acts on its state as of now.
    // control_locked relies on the mutex_ already held here.
    step(*active, now);
    auto result = control_locked(*active, control->second, digits);
    if (!result.ok) throw PhoneError{409, "CALL_CONTROL_UNAVAILABLE", result.message};
    return;
  }
  // Throws, so the code after a refuse() call runs only when the state was fine.
  auto refuse = [](const std::string& message) { throw PhoneError{409, "INVALID_STATE", message}; };
  if (action == "pause") {
    if (status != "running" && status != "queued")
      refuse("Only a scheduled or running task can be paused.");
    // Only the group changes: a call in progress goes on to its end, and run_groups starts no
    // further one because it looks at running groups alone.
    store_.write([&](store::Database& db) { set_group_status(db, group_id, "paused", now); });
  } else if (action == "resume") {
    if (status != "paused") refuse("Only a paused task can be resumed.");
    store_.write([&](store::Database& db) { set_group_status(db, group_id, "running", now); });
  } else if (action == "cancel") {
    if (status != "running" && status != "queued" && status != "paused")
      refuse("This task has already finished.");
    store_.write([&](store::Database& db) {
      // The group has to be stored as cancelled before the hang-up below, because task_call_ended
      // reads this status to mark the live item cancelled and to rule out a retry. The UPDATE
      // covers only items that are not on a call.
      set_group_status(db, group_id, "cancelled", now);
      db.prepare(
            "UPDATE task_items SET status = 'cancelled', retry_at = NULL WHERE group_id = ?1 AND "
            "status IN ('queued', 'retry-scheduled')")
          .bind_all(group_id)
          .run();
    });
    if (active) control_locked(*active, "hang-up", "");
  } else if (action == "delete") {
    if (status == "running" || status == "queued" || status == "paused")
      refuse("Cancel the task before removing it.");
    store_.write([&](store::Database& db) {
      // Items go first and in the same write, so no item is left pointing at a missing group.
      db.prepare("DELETE FROM task_items WHERE group_id = ?1").bind_all(group_id).run();
      db.prepare("DELETE FROM task_groups WHERE id = ?1").bind_all(group_id).run();
    });
  } else if (action == "retry-item") {
    if (status == "cancelled") refuse("A cancelled task cannot retry calls.");
    // The WHERE clause does the checking: an item of another group or in another state matches
    // nothing. attempts is not reset, so an item called once before is planned as attempt 1 and
    // reaches someone.
    bool moved = store_.write([&](store::Database& db) {
      db.prepare(
            "UPDATE task_items SET status = 'queued', retry_at = NULL, alert_requested = 0 WHERE "
            "id = ?1 AND group_id = ?2 AND status IN ('missed', 'failed', 'voicemail-left')")
          .bind_all(item_id, group_id)
          .run();
      // Has to be read before set_group_status, whose own UPDATE would replace the count.
      if (db.changes() == 0) return false;
      // A finished group runs again for the retried item, while a paused one keeps the item queued
      // until it is resumed.
      if (status != "paused") set_group_status(db, group_id, "running", now);
      return true;
    });
    if (!moved) refuse("Only a missed, failed or voicemail call can be retried.");
  } else {
    throw PhoneError{400, "INVALID_ACTION", "This task action does not exist."};
  }
}

namespace {

// Writes the UTC time without a zone, since add_booking names the zone in its own field:
// 1750152600000 gives "2025-06-17T09:30:00". Seconds are dropped, not rounded.
std::string utc_local(std::int64_t ms) {
  namespace chr = std::chrono;
  auto at = chr::sys_time<chr::milliseconds>{chr::milliseconds{ms}};
  auto day = chr::floor<chr::days>(at);
  chr::year_month_day date{day};
  chr::hh_mm_ss time{chr::floor<chr::minutes>(at - day)};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:00", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return out;
}

// The event of an approved booking in the connected Google Calendar; false without one.
bool add_booking(store::Database& db, const std::string& user_id, const FollowUp& f,
                 const AgentProfile& agent, std::int64_t now) {
  auto connection = data::calendar_connection(db, user_id);
  if (!connection) return false;
  // desired_at has to be set. follow_up_action ensures this by choosing a booking agent only when
  // there is a time.
  std::int64_t start = *f.desired_at, end = start + agent.appointment_minutes * kMinute;
  json payload = {{"operation", "createEvent"},
                  {"calendarId", agent.calendar_id},
                  {"event",
                   {{"summary", "Appointment: " +
                                    (f.contact_name.empty() ? f.external_number : f.contact_name)},
                    {"start", utc_local(start)},
                    {"end", utc_local(end)},
                    {"timeZone", "UTC"},
                    {"description", "Booked on a call from " + f.external_number +
                                        " and approved in Quorbell."}}}};
  // The result is negated: apply returning something that counts as true means the event was not
  // added.
  return !calendar::apply(db, connection->google_sub, payload, "booking-" + f.id, now);
}

}  // namespace

// Checks that the follow-up exists, is unchanged and is open, then edits a local copy and stores
// it in one write at the end. An error thrown on the way leaves the stored row as it was.
void PhoneSim::follow_up_action(const std::string& user_id, const std::string& id,
                                const json& version, const std::string& action) {
  std::lock_guard lock(mutex_);
  auto now = clock_.now_ms();
  auto f = store_.read([&](store::Database& db) { return find_follow_up(db, user_id, id); });
  if (!f) throw PhoneError{404, "NOT_FOUND", "This follow-up no longer exists."};
  // The version may come as a number or as text, so 3 and "3" both match version 3. Anything else,
  // a missing value included, counts as a conflict.
  bool same = version.is_number_integer() ? version.get<std::int64_t>() == f->version
              : version.is_string()       ? version.get<std::string>() == std::to_string(f->version)
                                          : false;
  if (!same)
    throw PhoneError{409, "VERSION_CONFLICT",
                     "This follow-up changed since it was loaded. Reload and try again."};
  if (f->status != "open")
    throw PhoneError{409, "INVALID_STATE", "This follow-up is no longer open."};
  auto wrong = [] {
    throw PhoneError{400, "INVALID_ACTION", "This action does not apply to this follow-up."};
  };
  std::optional<FollowUp> review;
  if (action == "approve-booking") {
    if (f->category != "booking-approval") wrong();
    f->status = "completed";
    f->action_status = "Booking approved";
    // Copied after the approval, so the fields that must differ are set again below: a fresh id,
    // open status and version 1. The rest, such as contact and desired time, carries over to the
    // later check of the appointment.
    review = *f;
    review->id = new_id();
    review->category = "booking-review";
    review->status = "open";
    review->action_status = action_status_of("booking-review", false);
    review->version = 1;
    review->created_at = now;
  } else if (action == "check-booking") {
    if (f->category != "booking-review") wrong();
    f->status = "completed";
    f->action_status = "Outcome checked: the appointment took place";
  } else if (action == "call-customer") {
    // A stored call id means the customer was already called back, so a second press is refused.
    // The follow-up stays open and can still be completed.
    if (f->category != "callback" || !f->callback_call_id.empty()) wrong();
    auto agent = profile(user_id, f->agent_id);
    if (agent.making_calls == "Never")
      throw PhoneError{409, "CALLS_OFF", "Outgoing calls are switched off for this agent."};
    // The call is placed before the row is written; if it cannot start, the error leaves the
    // follow-up without a call id and it can be tried again.
    f->callback_call_id = place_outgoing(user_id, agent, f->external_number, f->contact_name,
                                         "your callback request");
    f->action_status = "Calling the customer back";
  } else if (action == "complete") {
    // Bookings have actions of their own: approve or decline a request, check a review.
    if (f->category == "booking-approval" || f->category == "booking-review") wrong();
    f->status = "completed";
    f->action_status = "Marked completed";
  } else if (action == "cancel") {
    if (f->category == "booking-review") wrong();
    f->status = "cancelled";
    f->action_status = f->category == "booking-approval" ? "Request declined" : "Cancelled";
  } else {
    wrong();
  }
  // An approved booking goes into the agent's booking calendar when it may use the calendar.
  std::optional<AgentProfile> booking_agent;
  // review is set only by approve-booking, so no other action reaches the calendar.
  if (review && f->desired_at) {
    try {
      if (auto agent = profile(user_id, f->agent_id); agent.calendar_access) booking_agent = agent;
    } catch (const PhoneError&) {
      // The agent is gone: the follow-up is still approved.
    }
  }
  store_.write([&](store::Database& db) {
    // The event, the updated follow-up and the new review belong to one write. The status text
    // changes only when the event was added; otherwise it stays "Booking approved". The event has
    // to come first so that update_follow_up stores the final text.
    if (booking_agent && add_booking(db, user_id, *f, *booking_agent, now))
      f->action_status = "Booking approved and added to Google Calendar";
    update_follow_up(db, *f);
    if (review) insert_follow_up(db, *review);
  });
}

}  // namespace qb::sim::phone
