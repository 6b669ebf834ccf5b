// The Google Calendar connector and the agent's shareable resources:
//
//   GET  /app/connectors/calendar                  -> {connected, email, configured}
//   POST /app/connectors/calendar {native}         -> {url}: the consent page to open
//   GET  /api/connectors/calendar/callback         <- the consent page's redirect (state, code)
//   GET  /app/telephony/{agentId}/resources        -> {knowledge, calendars, calendarConnected,
//                                                      calendarError}
//
// The service runs the OAuth code flow with PKCE against the simulated Google as its own web
// client; the tokens it receives are sealed before they are stored and never leave it.

#include "sim/calendar.hpp"
#include "api/page_layout.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "config.hpp"
#include "data/calendar_connections.hpp"
#include "data/calendar_vault.hpp"
#include "data/document_store.hpp"
#include "data/file_store.hpp"
#include "data/telephony_setup.hpp"
#include "domain/call_knowledge.hpp"
#include "http/errors.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};
// Serves as the route and, appended to public_url, as the redirect_uri of both the consent link
// and the code exchange. OAuth requires those two to be identical, so they must keep sharing this
// constant.
constexpr const char* kCallbackPath = "/api/connectors/calendar/callback";
constexpr const char* kCalendarScope = "openid email https://www.googleapis.com/auth/calendar";
constexpr std::int64_t kConsentLifetime = 10 * kMinute;
constexpr const char* kReconnect =
    "Google Calendar could not be read. Reconnect Calendar under Settings → Connectors.";

struct Connected {
  data::CalendarConnection connection;
  bool usable = false;  // its tokens open with this service's key
};

// Tells three states apart: no value when nothing is stored, usable false when a connection is
// stored but its tokens do not open, and usable true otherwise. resources() shows the reconnect
// message for the second state alone.
std::optional<Connected> connection_of(const Services& s, const data::CalendarVault& vault,
                                       const std::string& user_id) {
  auto connection =
      s.store.read([&](store::Database& db) { return data::calendar_connection(db, user_id); });
  if (!connection) return std::nullopt;
  // Has to run before the next line, which moves the connection and its sealed tokens away.
  bool usable = vault.open(connection->sealed_tokens).has_value();
  return Connected{std::move(*connection), usable};
}

// Turns a non-object, a missing member and a non-string member into "", so saved documents and
// token answers of an unexpected shape can be read without an exception.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a copy of the first agent with this id, or null when the workspace has no agents array
// or no match. A user without a saved workspace therefore ends at the 404 in resources().
json agent_of(const json& workspace, const std::string& agent_id) {
  if (!workspace.is_object() || !workspace.contains("agents") || !workspace["agents"].is_array())
    return nullptr;
  for (const auto& agent : workspace["agents"])
    if (string_of(agent, "id") == agent_id) return agent;
  return nullptr;
}

// Keeps the memories that belong to the agent and gives each a status. An item that is not a File
// is "ready"; a File starts as "missing" and takes the status of the file record its fileId names,
// so a File whose record is gone stays "missing".
json knowledge_of(const json& memories, const std::vector<data::FileRecord>& files,
                  const std::string& agent_id, const json& phone) {
  json out = json::array();
  if (!memories.is_array()) return out;
  for (const auto& item : memories) {
    if (string_of(item, "agentId") != agent_id) continue;
    std::string status = "ready";
    if (string_of(item, "kind") == "File") {
      status = "missing";
      for (const auto& f : files)
        if (f.id == string_of(item, "fileId")) status = f.status;
    }
    out.push_back({{"id", string_of(item, "id")},
                   {"title", string_of(item, "title")},
                   {"status", status},
                   {"shared", domain::shared_on_calls(item, phone)}});
  }
  return out;
}

// The message is escaped here because finish_consent puts the account's email into it, so callers
// pass plain text and no markup.
Response consent_page(const std::string& title, const std::string& message, int status = 200) {
  return Response::html(
      local_page(title, "<p>" + text::html_escape(message) +
                            "</p><p>This was the local test Google Calendar of your Quorbell "
                            "service; nothing was sent to Google.</p>"),
      status);
}

// Completes what start_consent began. The browser brings back just state and code, so the user and
// the PKCE verifier come from the consent saved under that state. Nothing is stored as a
// connection until the exchange, the identity check and both tokens have succeeded.
Response finish_consent(const Services& s, const data::CalendarVault& vault, const Request& req) {
  auto state = req.query_value("state").value_or("");
  // An empty state skips the store and ends at the same 400 page as a state that is not found.
  auto consent = state.empty() ? std::nullopt : s.store.write([&](store::Database& db) {
    return data::take_calendar_consent(db, state, s.clock.now_ms());
  });
  if (!consent) {
    return consent_page("Link expired",
                        "This Calendar authorization has expired or was already used. Start it "
                        "again from Quorbell.",
                        400);
  }
  // OAuth reports a refusal on the consent page through this parameter and sends no code, so it is
  // handled before the exchange.
  if (req.query_value("error")) {
    return consent_page("Calendar not connected",
                        "Calendar authorization was cancelled. You can close this tab, return "
                        "to Quorbell and try again.");
  }
  // The verifier is sent in the clear here, while the consent link carried its SHA-256; comparing
  // the two lets the token endpoint tie the code to the attempt that asked for it. The call sits
  // between two store callbacks, so none is held open during it.
  auto answer = s.google.exchange({{"grant_type", "authorization_code"},
                                   {"code", req.query_value("code").value_or("")},
                                   {"client_id", config::google::kWebClientId},
                                   {"client_secret", config::google::kWebClientSecret},
                                   {"redirect_uri", s.settings.public_url + kCallbackPath},
                                   {"code_verifier", consent->code_verifier}});
  auto identity = answer.status == 200
                      ? s.google.verify_id_token(string_of(answer.body, "id_token"))
                      : std::nullopt;
  auto access = string_of(answer.body, "access_token");
  auto refresh = string_of(answer.body, "refresh_token");
  // The refresh token is required as well, since an access token alone would stop working once it
  // expires.
  if (!identity || access.empty() || refresh.empty()) {
    // Logs the error field alone, because the rest of the answer may contain tokens.
    log::warn("calendar consent: the code exchange failed (" + string_of(answer.body, "error") +
              ")");
    return consent_page("Calendar not connected",
                        "Google did not confirm the authorization. Return to Quorbell and try "
                        "again.",
                        502);
  }
  auto now = s.clock.now_ms();
  // expires_in counts seconds and the clock milliseconds: with now at 1,000,000 and expires_in at
  // 3600, expires_at is 4,600,000. A missing expires_in gives now itself.
  json tokens = {{"access_token", access},
                 {"refresh_token", refresh},
                 {"scope", kCalendarScope},
                 {"expires_at", now + answer.body.value("expires_in", 0) * 1000}};
  data::CalendarConnection connection{identity->sub, identity->email, vault.seal(tokens.dump()),
                                      now};
  // The simulated account is ensured under the same sub that is stored with the connection,
  // because resources() later looks up the calendars by that sub.
  s.store.write([&](store::Database& db) {
    data::store_calendar_connection(db, consent->user_id, connection);
    sim::calendar::ensure_account(db, identity->sub, identity->email);
  });
  return consent_page("Calendar connected", "Google Calendar is connected for " + identity->email +
                                                ". You can close this tab and return to Quorbell.");
}

// Saves a fresh state and verifier for the user before the link is handed out, because
// finish_consent can recognise the returning browser by the state alone. The verifier itself stays
// in the store; the link contains its hash.
Response start_consent(const Services& s, const Caller& caller, const Request& req) {
  auto body = http::json_body(req);
  (void)http::bool_field(body, "native", false);  // both variants open the same page
  auto state = crypto::random_token(32);
  auto verifier = crypto::random_token(48);
  s.store.write([&](store::Database& db) {
    data::save_calendar_consent(db, state, {caller.session.user_id, verifier}, s.clock.now_ms(),
                                kConsentLifetime);
  });
  std::string url = s.google.authorization_endpoint();
  url = text::add_query(url, "client_id", config::google::kWebClientId);
  url = text::add_query(url, "redirect_uri", s.settings.public_url + kCallbackPath);
  url = text::add_query(url, "response_type", "code");
  url = text::add_query(url, "scope", kCalendarScope);
  // Offline access asks Google for a refresh token, and prompt=consent makes it issue one again to
  // an account that has already agreed. Without these two parameters finish_consent could reject a
  // repeated authorization for lacking one.
  url = text::add_query(url, "access_type", "offline");
  url = text::add_query(url, "prompt", "consent");
  url = text::add_query(url, "state", state);
  // S256 in PKCE means the unpadded base64url form of the SHA-256 digest, so this line and the
  // method named on the next must change together.
  url = text::add_query(url, "code_challenge", crypto::base64url_encode(crypto::sha256(verifier)));
  url = text::add_query(url, "code_challenge_method", "S256");
  return Response::json({{"url", url}});
}

// Builds the answer as "not connected" and then upgrades it. A missing or unreadable calendar
// connection still returns the agent's knowledge with a normal status; an unknown agent is a 404.
Response resources(const Services& s, const data::CalendarVault& vault, const Caller& caller,
                   const std::string& agent_id) {
  const auto& user_id = caller.session.user_id;
  auto [workspace, memories, files] = s.store.read([&](store::Database& db) {
    return std::tuple{data::read_document(db, user_id, "workspace").value,
                      data::read_document(db, user_id, "memories").value,
                      data::file_records(db, user_id)};
  });
  // The search covers the caller's own workspace, so an agent id from another account is refused
  // like one that does not exist.
  json agent = agent_of(workspace, agent_id);
  if (agent.is_null()) throw http::HttpError(404, "NOT_FOUND", "There is no agent with this id.");
  json answer = {
      {"knowledge", knowledge_of(memories, files, agent_id, agent.value("phone", json()))},
      {"calendars", json::array()},
      {"calendarConnected", false},
      {"calendarError", ""}};
  auto connected = connection_of(s, vault, user_id);
  if (!connected) return Response::json(answer);
  // An authorization whose tokens no longer open cannot read anything: it counts as not
  // connected, and the card says why.
  if (!connected->usable) {
    answer["calendarError"] = kReconnect;
    return Response::json(answer);
  }
  answer["calendarConnected"] = true;
  auto list = s.store.read([&](store::Database& db) {
    return sim::calendar::calendars(db, connected->connection.google_sub);
  });
  for (const auto& c : list) answer["calendars"].push_back({{"id", c.id}, {"name", c.name}});
  return Response::json(answer);
}

}  // namespace

void add_calendar_routes(http::Router& router, const Services& s) {
  // The handlers hold the vault through a shared pointer because it is created here and must
  // outlive this function. The services are captured by reference, so they have to outlive the
  // router.
  auto vault = std::make_shared<data::CalendarVault>(s.settings.data_dir / "calendar-token.key");

  router.get("/app/connectors/calendar", [&s, vault](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto connected = connection_of(s, *vault, caller.session.user_id);
      // Stored tokens that do not open count as not connected, and the email is then null even
      // though a connection exists.
      bool working = connected && connected->usable;
      return Response::json({{"connected", working},
                             {"email", working ? json(connected->connection.email) : json()},
                             {"configured", true}});
    });
  });

  router.post(
      "/app/connectors/calendar",
      [&s](const Request& req) {
        return signed_in(s, req,
                         [&](const Caller& caller) { return start_consent(s, caller, req); });
      },
      kSmall);

  // Not wrapped in signed_in: the request is a redirect from the consent page, and finish_consent
  // finds the user through the saved state.
  router.get(kCallbackPath,
             [&s, vault](const Request& req) { return finish_consent(s, *vault, req); });

  router.get("/app/telephony/{agentId}/resources", [&s, vault](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      return resources(s, *vault, caller, req.params.at("agentId"));
    });
  });
}

}  // namespace qb::api
