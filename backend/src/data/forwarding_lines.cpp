/*
 * Keeps an agent's forwarded line and its price quotes in the database and turns the stored line
 * into JSON for the telephony summary. store_quotes saves a set of offers, and find_quote later
 * fetches one by id together with the number and country it was stored for. save_line and
 * find_line mirror each other, so a column added to one needs the same change in the other.
 * current_line loads the row, brings it up to the given time and returns it without saving, and
 * connection_json expects a line in that state.
 */
#include "data/forwarding_lines.hpp"

#include "data/document_store.hpp"
#include "util/clock.hpp"

namespace qb::data {

using nlohmann::json;
using store::Database;

namespace {

// A member that is absent or of another type gives the fallback, so a country stored as 7 reads as
// "US" for a caller whose fallback is "US", and nothing throws.
std::string text_of(const json& object, const char* name, const std::string& fallback) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

std::optional<SavedPhone> saved_phone(Database& db, const std::string& user_id,
                                      const std::string& agent_id) {
  auto workspace = read_document(db, user_id, "workspace").value;
  // Each level is checked before it is used, because a JSON value of the wrong type would throw
  // when indexed by name.
  if (!workspace.is_object() || !workspace.contains("agents") || !workspace["agents"].is_array())
    return std::nullopt;
  for (const auto& agent : workspace["agents"]) {
    if (!agent.is_object() || text_of(agent, "id", "") != agent_id) continue;
    // A new SavedPhone holds the defaults, and passing its own members as fallbacks below keeps
    // them for whatever the phone object lacks. The business number has no default and stays
    // empty.
    SavedPhone saved;
    auto phone = agent.find("phone");
    if (phone != agent.end() && phone->is_object()) {
      saved.business_number = text_of(*phone, "businessNumber", "");
      saved.country = text_of(*phone, "country", saved.country);
      saved.number_type = text_of(*phone, "numberType", saved.number_type);
      saved.method = text_of(*phone, "method", saved.method);
      saved.making_calls = text_of(*phone, "makingCalls", saved.making_calls);
    }
    return saved;
  }
  return std::nullopt;
}

// An empty `offers` still drops the old quotes and leaves the agent with none. The clean-up by
// expiry has no user or agent condition, so it covers every account, and it keeps a quote for kDay
// after it expires.
void store_quotes(Database& db, const std::string& user_id, const std::string& agent_id,
                  const std::string& business_number, const std::string& country,
                  const std::vector<domain::Offer>& offers, std::int64_t now,
                  std::int64_t expires_at) {
  drop_quotes(db, user_id, agent_id);
  // Quotes that expired long ago are of no use to anyone.
  db.prepare("DELETE FROM forwarding_quotes WHERE expires_at < ?1").bind_all(now - kDay).run();
  // Rows are numbered from 0 in the order of `offers`, which keeps the ranking in the table.
  int position = 0;
  for (const auto& o : offers) {
    db.prepare(
          "INSERT INTO forwarding_quotes (user_id, id, agent_id, business_number, country, "
          "currency, upfront_cents, monthly_cents, routing_number, position, created_at, "
          "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
        .bind_all(user_id, o.id, agent_id, business_number, country, o.currency, o.upfront_cents,
                  o.monthly_cents, o.routing_number, position++, now, expires_at)
        .run();
  }
}

// User, agent and quote id must all match, so a quote made for another agent is not found. Expiry
// is not checked here: an expired row can still come back, and the caller has to compare
// expires_at with its own clock.
std::optional<StoredQuote> find_quote(Database& db, const std::string& user_id,
                                      const std::string& agent_id, const std::string& quote_id) {
  auto st = db.prepare(
      "SELECT id, currency, upfront_cents, monthly_cents, routing_number, business_number, "
      "country, expires_at FROM forwarding_quotes WHERE user_id = ?1 AND agent_id = ?2 AND id = "
      "?3");
  st.bind_all(user_id, agent_id, quote_id);
  if (!st.step()) return std::nullopt;
  StoredQuote q;
  q.offer.id = st.text(0);
  q.offer.currency = st.text(1);
  q.offer.upfront_cents = st.integer(2);
  q.offer.monthly_cents = st.integer(3);
  q.offer.routing_number = st.text(4);
  q.business_number = st.text(5);
  q.country = st.text(6);
  q.expires_at = st.integer(7);
  return q;
}

void drop_quotes(Database& db, const std::string& user_id, const std::string& agent_id) {
  db.prepare("DELETE FROM forwarding_quotes WHERE user_id = ?1 AND agent_id = ?2")
      .bind_all(user_id, agent_id)
      .run();
}

std::optional<StoredLine> find_line(Database& db, const std::string& user_id,
                                    const std::string& agent_id) {
  auto st = db.prepare(
      "SELECT business_number, country, status, routing_number, routing_later, provisioned_at, "
      "currency, upfront_cents, monthly_cents, test_id, test_started_at, test_ends_at, "
      "status_before_test FROM forwarding_lines WHERE user_id = ?1 AND agent_id = ?2");
  st.bind_all(user_id, agent_id);
  if (!st.step()) return std::nullopt;
  StoredLine s;
  // A reference, so that what is assigned to l lands in the StoredLine being returned.
  auto& l = s.line;
  l.business_number = st.text(0);
  l.country = st.text(1);
  l.status = st.text(2);
  l.routing_number = st.text(3);
  l.routing_after_provisioning = st.integer(4) != 0;
  l.provisioned_at = st.integer(5);
  s.currency = st.text(6);
  s.upfront_cents = st.integer(7);
  s.monthly_cents = st.integer(8);
  // The four test columns may be NULL. They read as "" and 0, the same values that save_line turns
  // back into NULL.
  l.test_id = st.optional_text(9).value_or("");
  l.test_started_at = st.is_null(10) ? 0 : st.integer(10);
  l.test_ends_at = st.is_null(11) ? 0 : st.integer(11);
  l.status_before_test = st.optional_text(12).value_or("");
  return s;
}

void save_line(Database& db, const std::string& user_id, const std::string& agent_id,
               const StoredLine& s, std::int64_t now) {
  const auto& l = s.line;
  // The optional type is spelled out to give both branches of the conditional a common type.
  auto optional = [](const std::string& v) {
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  auto optional_time = [](std::int64_t v) {
    return v == 0 ? std::nullopt : std::optional<std::int64_t>(v);
  };
  // ?16 fills both created_at and updated_at on insert, but the update branch leaves created_at
  // out. A line first saved at 1000 and again at 5000 therefore ends with created_at 1000 and
  // updated_at 5000.
  db.prepare(
        "INSERT INTO forwarding_lines (user_id, agent_id, business_number, country, status, "
        "routing_number, routing_later, provisioned_at, currency, upfront_cents, monthly_cents, "
        "test_id, test_started_at, test_ends_at, status_before_test, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16) "
        "ON CONFLICT (user_id, agent_id) DO UPDATE SET business_number = excluded.business_number, "
        "country = excluded.country, status = excluded.status, "
        "routing_number = excluded.routing_number, routing_later = excluded.routing_later, "
        "provisioned_at = excluded.provisioned_at, currency = excluded.currency, "
        "upfront_cents = excluded.upfront_cents, monthly_cents = excluded.monthly_cents, "
        "test_id = excluded.test_id, test_started_at = excluded.test_started_at, "
        "test_ends_at = excluded.test_ends_at, status_before_test = excluded.status_before_test, "
        "updated_at = excluded.updated_at")
      .bind_all(user_id, agent_id, l.business_number, l.country, l.status, l.routing_number,
                l.routing_after_provisioning ? 1 : 0, l.provisioned_at, s.currency, s.upfront_cents,
                s.monthly_cents, optional(l.test_id), optional_time(l.test_started_at),
                optional_time(l.test_ends_at), optional(l.status_before_test), now)
      .run();
}

// The result is computed on each call and not written back, so a caller that wants to keep the new
// state must pass it to save_line. Currency and charges come through as stored.
std::optional<StoredLine> current_line(Database& db, const std::string& user_id,
                                       const std::string& agent_id, std::int64_t now) {
  auto line = find_line(db, user_id, agent_id);
  if (!line) return std::nullopt;
  auto saved = saved_phone(db, user_id, agent_id);
  // An agent that the workspace no longer lists is treated as having an empty saved number.
  line->line = domain::line_at(line->line, now, saved ? saved->business_number : "");
  return line;
}

// The status is taken from the line as given; `now` only decides whether the test is still open.
// Optional members are left out altogether when they do not apply, not sent as null.
json connection_json(const StoredLine& s, std::int64_t now) {
  const auto& l = s.line;
  json c = {{"status", l.status},
            {"businessNumber", l.business_number},
            {"country", l.country},
            {"charges",
             {{"currency", s.currency},
              {"upfront", domain::money(s.upfront_cents)},
              {"monthly", domain::money(s.monthly_cents)}}}};
  if (auto routing = domain::visible_routing_number(l); !routing.empty())
    c["routingNumber"] = routing;
  if (l.status == "provisioning") {
    // The stage follows from one flag: a routing number that comes only after provisioning means
    // "regulatory-review", otherwise it is "carrier-confirmation".
    c["provisioning"] = {
        {"stage", l.routing_after_provisioning ? "regulatory-review" : "carrier-confirmation"},
        {"expectedAt", iso8601(l.provisioned_at)}};
  }
  if (domain::test_open(l, now)) {
    c["test"] = {{"startedAt", iso8601(l.test_started_at)}, {"endsAt", iso8601(l.test_ends_at)}};
  }
  return c;
}

std::vector<TestCall> answered_calls(Database& db, const std::string& user_id,
                                     const std::string& agent_id, std::int64_t from,
                                     std::int64_t until) {
  // The window is half open: with from 1000 and until 2000, a call started at 1000 counts and one
  // started at 2000 does not. A call that never connected has no connected_at and is skipped, and
  // seq settles the order of calls with equal start times.
  auto st = db.prepare(
      "SELECT id, external_number, started_at FROM calls WHERE user_id = ?1 AND agent_id = ?2 "
      "AND direction = 'incoming' AND connected_at IS NOT NULL AND started_at >= ?3 AND "
      "started_at < ?4 ORDER BY started_at, seq");
  st.bind_all(user_id, agent_id, from, until);
  std::vector<TestCall> out;
  while (st.step()) out.push_back({st.text(0), st.text(1), st.integer(2)});
  return out;
}

}  // namespace qb::data
