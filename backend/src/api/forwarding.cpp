// A forwarded business line: routing-number quotes and the order, bringing the line up to date,
// and the connection test that makes it ready.
//
//   POST /app/telephony/{agentId}/forwarding/search   -> {offers, expiresAt}, best first
//   POST /app/telephony/{agentId}/forwarding/order    {quoteId, acceptCharges} -> {connection}
//   POST /app/telephony/{agentId}/forwarding/refresh  -> {connection}
//   GET  /app/telephony/{agentId}/connection-test     -> {calls}
//   POST /app/telephony/{agentId}/connection-test     {action, sessionId, calledBusinessNumber,
//                                                      heardAudio} -> {connection}
//   GET  /carrier-guides/{carrier}                    the local stand-in of a carrier's article

#include "api/agent_route.hpp"
#include "api/business_line.hpp"
#include "api/page_layout.hpp"
#include "sim/carrier/carrier.hpp"
#include "sim/phone/scenarios.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::HttpError;
using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};

// Shared by refresh and test_action. It returns the error instead of throwing it, so each caller
// writes the throw itself and the reader sees where the request ends.
HttpError no_connection() {
  return HttpError(409, "NO_CONNECTION", "This agent has no connection yet. Get a quote first.");
}

// Run by search and order on the saved phone before they look at lines or quotes. The method is
// checked first, so an agent that uses another method gets NOT_FORWARDING even when its business
// number is empty as well. After this call both functions can rely on a business number that is
// not empty.
void forwarding_only(const data::SavedPhone& saved) {
  if (saved.method != "forwarding")
    throw HttpError(409, "NOT_FORWARDING",
                    "This agent's saved connection method is not forwarding.");
  if (saved.business_number.empty()) throw no_business_number();
}

Response search(const Services& s, const std::string& user_id, const std::string& agent_id) {
  // The time is read once, before the write. The seed, the stored expiry and the expiresAt in the
  // answer all use this value, so the client sees the same deadline that order later compares
  // with.
  auto now = s.clock.now_ms();
  auto offers = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    forwarding_only(saved);
    // An agent holds at most one line through these routes: an existing line stops a new quote
    // here, and order makes the same check again because a line can appear between the two
    // requests.
    if (data::find_line(db, user_id, agent_id))
      throw HttpError(409, "CONNECTION_EXISTS", "This agent already has a routing number.");
    auto country = domain::line_country(saved.business_number);
    if (!country)
      throw HttpError(422, "COUNTRY_UNAVAILABLE",
                      "Routing numbers are available for US, UK and Indonesian business numbers.");
    // The time is part of the seed text, so a later search for the same agent is seeded
    // differently. The bars keep the ids apart: users "ab" and "a" with agents "c" and "bc" would
    // otherwise both give "abc".
    auto seed = sim::phone::seed_of(user_id + "|" + agent_id + "|" + std::to_string(now));
    auto offers = sim::carrier::quote(*country, saved.business_number, seed);
    // The quotes are stored with the business number and country they were made for. order reads
    // them back by id, so prices and routing numbers come from the store and not from the client.
    data::store_quotes(db, user_id, agent_id, saved.business_number, *country, offers, now,
                       now + domain::kQuoteLifetime);
    return offers;
  });
  // Started as an explicit array because a default json value is null; with no offers the answer
  // then holds [] and not null. The offers keep the sequence that quote returned, as nothing is
  // sorted here.
  json list = json::array();
  for (const auto& o : offers) {
    list.push_back({{"id", o.id},
                    {"currency", o.currency},
                    {"upfront", domain::money(o.upfront_cents)},
                    {"monthly", domain::money(o.monthly_cents)}});
  }
  return Response::json({{"offers", list}, {"expiresAt", iso8601(now + domain::kQuoteLifetime)}});
}

// Turns a stored quote into a line. The request supplies just the quote id and the consent;
// number, country and prices are copied from the quote. The checks run from existing line to
// missing, expired and outdated quote, and the first that fails decides the error code.
Response order(const Services& s, const std::string& user_id, const std::string& agent_id,
               const json& body) {
  auto quote_id = http::string_field(body, "quoteId");
  // Only the JSON boolean true counts as consent: the string "true" and the number 1 are both
  // refused. contains must come first, because reading a missing key from a const json object is
  // undefined behaviour.
  if (!body.contains("acceptCharges") || body["acceptCharges"] != true)
    throw HttpError(400, "CHARGES_NOT_ACCEPTED",
                    "Approve the routing number charges to place the order.");
  auto now = s.clock.now_ms();
  auto line = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    forwarding_only(saved);
    if (data::find_line(db, user_id, agent_id))
      throw HttpError(409, "CONNECTION_EXISTS", "This agent already has a routing number.");
    auto quote = data::find_quote(db, user_id, agent_id, quote_id);
    if (!quote)
      throw HttpError(404, "QUOTE_NOT_FOUND",
                      "This quote is no longer available. Get a new quote.");
    // The expiry moment itself is already too late: with expires_at 5000, an order at 4999 passes
    // and one at 5000 is refused.
    if (now >= quote->expires_at)
      throw HttpError(409, "QUOTE_EXPIRED", "This quote has expired. Get a new quote.");
    // The saved number can be edited after the search. Without this check the line would be set up
    // for the old number, with a country and prices chosen for it.
    if (quote->business_number != saved.business_number)
      throw HttpError(409, "QUOTE_OUTDATED",
                      "The business number changed after this quote. Get a new quote.");
    data::StoredLine stored;
    auto& l = stored.line;
    l.business_number = quote->business_number;
    l.country = quote->country;
    l.status = "provisioning";
    l.routing_number = quote->offer.routing_number;
    // The status that follows provisioning and the time it ends are both fixed now, from the
    // quote's country. Reading the line later needs only the clock and these stored values.
    l.routing_after_provisioning = sim::carrier::regulatory_review(quote->country);
    l.provisioned_at = now + sim::carrier::provisioning_ms(quote->country);
    stored.currency = quote->offer.currency;
    stored.upfront_cents = quote->offer.upfront_cents;
    stored.monthly_cents = quote->offer.monthly_cents;
    data::save_line(db, user_id, agent_id, stored, now);
    // Quotes are dropped in the same write that saves the line, so once an order succeeds none of
    // this agent's offers stays behind to be ordered.
    data::drop_quotes(db, user_id, agent_id);
    return stored;
  });
  return Response::json({{"connection", data::connection_json(line, now)}});
}

// Loads the line as it stands at this moment and writes that state back, so that time-driven
// changes become stored. Unlike search and order, it does not insist that the saved method is
// forwarding.
Response refresh(const Services& s, const std::string& user_id, const std::string& agent_id) {
  auto now = s.clock.now_ms();
  auto line = s.store.write([&](store::Database& db) {
    saved_phone_of(db, user_id, agent_id);
    auto line = data::current_line(db, user_id, agent_id, now);
    if (!line) throw no_connection();
    data::save_line(db, user_id, agent_id, *line, now);
    return *line;
  });
  return Response::json({{"connection", data::connection_json(line, now)}});
}

// Lists the calls that confirm would accept, using the same query and the same test window. It
// runs in a read, so the line that current_line returns is used here but not saved; refresh and
// test_action do the saving.
Response test_calls(const Services& s, const std::string& user_id, const std::string& agent_id) {
  auto now = s.clock.now_ms();
  auto calls = s.store.read([&](store::Database& db) {
    saved_phone_of(db, user_id, agent_id);
    auto line = data::current_line(db, user_id, agent_id, now);
    // No line and no open test both give an empty list, not an error. The vector type is spelled
    // out because both returns of the lambda must have the same type.
    if (!line || !domain::test_open(line->line, now)) return std::vector<data::TestCall>{};
    return data::answered_calls(db, user_id, agent_id, line->line.test_started_at,
                                line->line.test_ends_at);
  });
  json list = json::array();
  for (const auto& c : calls)
    list.push_back({{"id", c.id},
                    {"externalNumber", c.external_number},
                    {"startedAt", iso8601(c.started_at)}});
  return Response::json({{"calls", list}});
}

// Moves the line between testing, ready and paused. The line is first brought up to the current
// time, so each action is judged against its present status and not against the one last stored.
Response test_action(const Services& s, const std::string& user_id, const std::string& agent_id,
                     const json& body) {
  auto action = http::string_field(body, "action");
  if (action != "start" && action != "confirm" && action != "pause")
    throw HttpError(400, "INVALID_ACTION", "action must be start, confirm or pause.");
  auto session_id = http::string_field(body, "sessionId");
  // These two flags and the session id are read for every action, but only confirm uses them. A
  // missing flag counts as false, so leaving one out is the same as not confirming.
  bool called = http::bool_field(body, "calledBusinessNumber", false);
  bool heard = http::bool_field(body, "heardAudio", false);
  auto now = s.clock.now_ms();
  auto line = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    auto stored = data::current_line(db, user_id, agent_id, now);
    if (!stored) throw no_connection();
    // A reference into stored, so the edits below land in the object that is saved and returned at
    // the end.
    auto& l = stored->line;
    if (action == "start") {
      if (!domain::line_active(l.status) || domain::visible_routing_number(l).empty())
        throw HttpError(409, "LINE_NOT_ACTIVE",
                        "The routing number is not active yet. Refresh the connection first.");
      // Starting again during a test keeps the status remembered by the first start. Without this
      // condition the second start would record "testing" as the status before the test.
      if (l.status != "testing") l.status_before_test = l.status;
      // A line whose business number changed is tested from the number now saved.
      if (!saved.business_number.empty()) l.business_number = saved.business_number;
      l.status = "testing";
      // Sixteen random bytes become 32 hexadecimal characters. Each start gets a new id and a new
      // window, so after a start at 1000 and another at 5000 the window that confirm searches
      // begins at 5000.
      l.test_id = crypto::hex_encode(crypto::random_bytes(16));
      l.test_started_at = now;
      l.test_ends_at = now + domain::kTestWindow;
    } else if (action == "confirm") {
      if (!domain::test_open(l, now))
        throw HttpError(409, "NO_OPEN_TEST", "No connection test is open. Start a new test.");
      if (!called || !heard)
        throw HttpError(400, "CONFIRMATION_REQUIRED",
                        "Confirm that you dialed your business number and heard the agent answer.");
      // The chosen session must be among the answered calls of this agent inside the current
      // window. An id from an earlier test or from another agent leaves matched false.
      bool matched = false;
      for (const auto& c :
           data::answered_calls(db, user_id, agent_id, l.test_started_at, l.test_ends_at))
        matched = matched || c.id == session_id;
      if (!matched)
        throw HttpError(400, "NO_MATCHING_CALL",
                        "Choose a call that reached the agent during this test.");
      l.status = "ready";
      // Ending the window now closes the test early instead of leaving it to run to its planned
      // end. The remembered status is cleared because "ready" replaces it.
      l.test_ends_at = now;
      l.status_before_test.clear();
    } else {
      // Tested before the general status check, so that a repeated pause gets its own error code.
      if (l.status == "paused")
        throw HttpError(409, "ALREADY_PAUSED", "This connection is already paused.");
      if (!domain::line_active(l.status))
        throw HttpError(409, "LINE_NOT_ACTIVE", "This connection cannot be paused now.");
      // Pausing during a test also ends its window; for other statuses the times of the last test
      // stay as they were.
      if (l.status == "testing") l.test_ends_at = now;
      l.status = "paused";
      l.status_before_test.clear();
    }
    // The three actions share this save. A refusal throws before reaching it, so a rejected action
    // stores no change from here.
    data::save_line(db, user_id, agent_id, *stored, now);
    return *stored;
  });
  return Response::json({{"connection", data::connection_json(line, now)}});
}

// key is the last part of the page's address. title is plain text, which the layout escapes, while
// text is put into the page as markup. That is why one entry has "AT&T" in its title but
// "AT&amp;T" in its text.
struct Guide {
  const char* key;
  const char* title;
  const char* text;
};

// A new entry here is enough to add a page, since guide_page searches this table for whatever key
// the address holds. Keys must be unique: the first match wins.
constexpr Guide kGuides[] = {
    {"verizon-mobile", "Verizon mobile: call forwarding",
     "Verizon documents forwarding all calls with *72 and the ten-digit destination, forwarding "
     "unanswered and busy calls together with *71, and switching forwarding off with *73."},
    {"att-mobile", "AT&T mobile: call forwarding",
     "AT&amp;T documents call forwarding in the call settings of each handset; conditional "
     "forwarding depends on the plan and the device."},
    {"bt-line", "BT phone line: call diversion",
     "BT documents diverting all calls with *21*, unanswered calls with *61* and engaged calls "
     "with *67*, each followed by the destination and #, and cancelling with #21#, #61# and #67#."},
    {"bt-mobile", "BT Business mobile: call divert",
     "BT documents diverting all calls with **21*, unanswered calls with **61* and busy calls "
     "with **67*, each followed by the international destination and #, and cancelling with "
     "##21#, ##61# and ##67#."},
};

Response guide_page(const std::string& key) {
  for (const auto& g : kGuides) {
    // key is a std::string, so this compares the characters and not the pointers.
    if (key != g.key) continue;
    std::string body = std::string("<p>") + g.text +
                       "</p><p>This page stands in for the carrier's own help article, which a "
                       "hosted Quorbell build links to instead. Nothing here changes your "
                       "carrier's settings.</p>";
    auto res = Response::html(local_page(g.title, body));
    return res;
  }
  throw HttpError(404, "NOT_FOUND", "There is no such carrier guide.");
}

}  // namespace

// The handlers keep a reference to s, so the services must outlive the router. The two routes that
// read a request body ask for Body::Json; the others work from the account and agent ids alone.
void add_forwarding_routes(http::Router& router, const Services& s) {
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/forwarding/search",
      [&s](const AgentCall& c) { return search(s, c.user_id, c.agent_id); }, kSmall);
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/forwarding/order",
      [&s](const AgentCall& c) { return order(s, c.user_id, c.agent_id, c.body); }, kSmall,
      Body::Json);
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/forwarding/refresh",
      [&s](const AgentCall& c) { return refresh(s, c.user_id, c.agent_id); }, kSmall);
  agent_route(router, s, "GET", "/app/telephony/{agentId}/connection-test",
              [&s](const AgentCall& c) { return test_calls(s, c.user_id, c.agent_id); });
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/connection-test",
      [&s](const AgentCall& c) { return test_action(s, c.user_id, c.agent_id, c.body); }, kSmall,
      Body::Json);
  router.get("/carrier-guides/{carrier}",
             [](const Request& req) { return guide_page(req.params.at("carrier")); });
}

}  // namespace qb::api
