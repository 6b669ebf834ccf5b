/*
 * Turns the JSON payload of a call action into queued rows, and reads those rows back as JSON for
 * one agent. A task group becomes one group row plus a numbered item per target, while a single
 * call becomes one row. Text fields that are missing or of another type are stored as empty text
 * or NULL rather than rejected, so checks on required fields belong before these calls. The group
 * and item inserts are separate statements and rely on the caller's transaction to stand or fall
 * together.
 */
#include "data/call_requests.hpp"

#include "util/text.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// A missing member and one that is not a string both give an empty string, so a number sent as a
// phone is not converted.
std::string text_of(const json& payload, const char* name) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empty text counts as absent, so the column becomes NULL and the reader leaves the member out.
std::optional<std::string> optional_text_of(const json& payload, const char* name) {
  auto value = text_of(payload, name);
  if (value.empty()) return std::nullopt;
  return value;
}

// The category of a goal, by its words.
std::string category_of(const std::string& goal) {
  // Matches are substrings of the lowercased goal and the first test that hits wins. "Book a visit
  // and get a quote" is therefore "quotes", though it also contains "book"; reordering the tests
  // changes categories.
  auto g = text::to_lower(goal);
  if (g.find("quote") != std::string::npos || g.find("price") != std::string::npos) return "quotes";
  if (g.find("appointment") != std::string::npos || g.find("book") != std::string::npos)
    return "appointment";
  if (g.find("invoice") != std::string::npos) return "invoice";
  if (g.find("remind") != std::string::npos) return "reminder";
  return "outreach";
}

}  // namespace

std::string create_task_group(Database& db, const std::string& user_id, const std::string& agent_id,
                              const std::string& group_id, const json& payload, std::int64_t now) {
  auto goal = text_of(payload, "goal");
  db.prepare(
        "INSERT INTO task_groups (user_id, id, agent_id, title, goal, category, status, "
        "location, scheduled_at, business_number, retry_policy, created_at, updated_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, 'queued', ?7, ?8, ?9, ?10, ?11, ?11)")
      .bind_all(user_id, group_id, agent_id, text_of(payload, "title"), goal, category_of(goal),
                optional_text_of(payload, "location"), optional_text_of(payload, "scheduledAt"),
                text_of(payload, "businessNumber"), text_of(payload, "retryPolicy"), now)
      .run();
  // Positions start at 0 and also form the item ids: group "g1" with two targets gets "g1-0" and
  // "g1-1". Ids thus stay distinct within a group, and the reader sorts by position to restore the
  // order of the payload.
  int position = 0;
  for (const auto& target : payload.value("targets", json::array())) {
    // A target without its own purpose takes the goal of the group.
    auto purpose = text_of(target, "purpose");
    db.prepare(
          "INSERT INTO task_items (group_id, id, position, contact_name, external_number, "
          "status, purpose, source_url) VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6, ?7)")
        .bind_all(group_id, group_id + "-" + std::to_string(position), position,
                  text_of(target, "name"), text_of(target, "phone"),
                  purpose.empty() ? goal : purpose, optional_text_of(target, "sourceUrl"))
        .run();
    ++position;
  }
  return group_id;
}

void create_outgoing_call(Database& db, const std::string& user_id, const std::string& agent_id,
                          const std::string& call_id, const json& payload, std::int64_t now) {
  db.prepare(
        "INSERT INTO outgoing_calls (user_id, id, agent_id, to_number, business_number, purpose, "
        "status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'queued', ?7)")
      .bind_all(user_id, call_id, agent_id, text_of(payload, "to"),
                text_of(payload, "businessNumber"), text_of(payload, "purpose"), now)
      .run();
}

json task_groups(Database& db, const std::string& user_id, const std::string& agent_id) {
  json out = json::array();
  // rowid settles the order of groups created in the same millisecond, so the list does not change
  // between reads.
  auto st = db.prepare(
      "SELECT id, title, goal, category, status, location, scheduled_at FROM task_groups WHERE "
      "user_id = ?1 AND agent_id = ?2 ORDER BY created_at, rowid");
  st.bind_all(user_id, agent_id);
  while (st.step()) {
    json g = {{"id", st.text(0)},       {"title", st.text(1)},  {"goal", st.text(2)},
              {"category", st.text(3)}, {"status", st.text(4)}, {"items", json::array()}};
    // Optional members are added just when the column has a value; clients see a missing member,
    // not null.
    if (auto v = st.optional_text(5)) g["location"] = *v;
    if (auto v = st.optional_text(6)) g["scheduledAt"] = *v;
    // This second statement runs while the outer one still stands on its row, whose id it binds.
    // It reads the items of one group per pass.
    auto items = db.prepare(
        "SELECT id, position, contact_name, external_number, status, purpose FROM task_items "
        "WHERE group_id = ?1 ORDER BY position");
    items.bind_all(st.text(0));
    while (items.step()) {
      g["items"].push_back({{"id", items.text(0)},
                            {"position", items.integer(1)},
                            {"contactName", items.text(2)},
                            {"externalNumber", items.text(3)},
                            {"status", items.text(4)},
                            {"purpose", items.text(5)}});
    }
    // Taken after the item loop, since the count comes from the items just added and is not
    // stored.
    g["totalSteps"] = g["items"].size();
    out.push_back(std::move(g));
  }
  return out;
}

json outgoing_calls(Database& db, const std::string& user_id, const std::string& agent_id) {
  json out = json::array();
  auto st = db.prepare(
      "SELECT id, to_number, business_number, purpose, status FROM outgoing_calls WHERE user_id "
      "= ?1 AND agent_id = ?2 ORDER BY created_at, rowid");
  st.bind_all(user_id, agent_id);
  while (st.step()) {
    out.push_back({{"id", st.text(0)},
                   {"to", st.text(1)},
                   {"businessNumber", st.text(2)},
                   {"purpose", st.text(3)},
                   {"status", st.text(4)}});
  }
  return out;
}

}  // namespace qb::data
