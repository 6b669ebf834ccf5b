// The MCP server that outside AI apps connect to, the connection token they present, and the
// local stand-ins of the public site's setup and pricing pages.
//
//   POST   /api/mcp                  JSON-RPC 2.0 over Streamable HTTP (JSON answers only; no
//                                    event stream, so GET answers 405). "Authorization: Bearer
//                                    <connection token>".
//   GET    /app/settings/mcp-token   -> {token: null | {hint, createdAt, lastUsedAt}}
//   POST   /app/settings/mcp-token   -> {token: "<new token>", hint, createdAt} (replaces the old)
//   DELETE /app/settings/mcp-token   -> {revoked}
//   GET    /mcp, /pricing            HTML pages saying that they come from the local service

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "http/errors.hpp"
#include "mcp/account_tools.hpp"
#include "mcp/connection_tokens.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// 256 * 1024 is 262,144 bytes, the largest request the MCP route takes.
constexpr http::RouteOptions kRpcBody{.max_body = 256 * 1024};
// Used for the route and for the address printed on the setup page, so the two cannot drift apart.
constexpr const char* kMcpPath = "/api/mcp";

// A 401 answer has to name the scheme the client should use, hence the WWW-Authenticate header.
// Both token failures in handle_rpc go through here.
Response unauthorized(const std::string& message) {
  auto res = http::error_response(401, "UNAUTHORIZED", message);
  res.headers.set("WWW-Authenticate", "Bearer realm=\"Quorbell MCP\"");
  return res;
}

// Answers failures found before a JSON-RPC request has been read. No request id is known at that
// point, so null takes its place, as JSON-RPC requires.
Response rpc_error(int status, int code, const std::string& message) {
  return Response::json(mcp::error_reply(nullptr, code, message), status);
}

// Checks run from the outside in: origin, token, protocol version, then the body. A caller without
// a valid token therefore learns nothing about the version or the JSON. A request without an
// Origin header passes the first check, since programs other than browsers normally send none.
Response handle_rpc(const Services& s, const Request& req) {
  // A page in a browser must not reach the account through a visitor's machine.
  if (auto origin = req.header("Origin"); origin && !s.cors.allows(*origin)) {
    return http::error_response(403, "FORBIDDEN_ORIGIN", "This origin may not use the MCP server.");
  }
  auto auth = req.header("Authorization").value_or("");
  // The scheme name is matched without regard to case, as HTTP defines it. The prefix is seven
  // characters with its space, so substr(7) turns "Bearer abc" into "abc"; trim removes further
  // spaces.
  if (!text::starts_with_icase(auth, "bearer ")) {
    return unauthorized("Create a connection token in Quorbell (Settings, AI app connections).");
  }
  auto token = text::trim(auth.substr(7));
  // Done in a write although it looks like a lookup: token_user also receives the current time.
  // The account id it returns is the only source of identity for the rest of the request.
  auto user = s.store.write(
      [&](store::Database& db) { return mcp::token_user(db, token, s.clock.now_ms()); });
  if (!user)
    return unauthorized("This connection token is not valid. Create a new one in Quorbell.");

  // The header is optional. A request without it goes on, and only a version that is named and not
  // supported is refused.
  if (auto version = req.header("MCP-Protocol-Version");
      version && !mcp::supports_version(*version)) {
    return rpc_error(400, mcp::kInvalidRequest, "Unsupported MCP protocol version: " + *version);
  }
  // The false argument turns parse exceptions off. Bad input gives a discarded value instead,
  // which must be tested before body is used.
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return rpc_error(400, mcp::kParseError, "The body is not JSON.");

  // The tools are built for this one request, tied to the token's account and to a database opened
  // for reading, so they must not be kept beyond this callback.
  auto reply = s.store.read([&](store::Database& db) {
    mcp::AccountTools tools(db, *user, s.calls);
    return mcp::handle_body(body, tools);
  });
  // Without a reply, as for a message that is only a notification, Streamable HTTP expects status
  // 202 and an empty body.
  if (!reply) {
    Response accepted;
    accepted.status = 202;
    return accepted;
  }
  return Response::json(*reply);
}

// The layout of /mcp and /pricing, private to this file: editing the shared page layout does not
// change these two pages. Its styles include rules for tables and code. title is escaped in both
// places, but body goes in as it is, so callers must escape the values they insert.
std::string local_page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         text::html_escape(title) +
         " | Quorbell</title><style>body{font-family:system-ui,sans-serif;background:#010511;"
         "color:#e8eaf2;margin:0}main{max-width:40rem;margin:3rem auto;background:#0d1324;"
         "border-radius:10px;padding:2rem}h1{font-size:1.4rem;margin-top:0}code{color:#c8d3ff}"
         "td,th{padding:.3rem .6rem;text-align:left}.muted{color:#9aa3b8;font-size:.9rem}"
         "</style></head><body><main><h1>" +
         text::html_escape(title) + "</h1>" + body +
         "<p class=\"muted\">This page is served by your local Quorbell service; nothing here is "
         "hosted.</p></main></body></html>";
}

std::string setup_page(const Services& s) {
  // Escaped here because the address goes into the body, which local_page does not escape.
  auto endpoint = text::html_escape(s.settings.public_url + kMcpPath);
  return local_page(
      "Connect an AI app to Quorbell",
      "<p>Quorbell's MCP server lets an AI app read your agents, contacts, calls and knowledge. "
      "It cannot change anything.</p><ol>"
      "<li>In Quorbell, open Settings, then AI app connections, and create a connection token.</li>"
      "<li>In the AI app, add a remote MCP server with the URL <code>" +
          endpoint +
          "</code>.</li><li>Give the app the token as its bearer token (the header "
          "<code>Authorization: Bearer &lt;token&gt;</code>).</li></ol>"
          "<p>The tools: <code>list_agents</code>, <code>list_contacts</code>, "
          "<code>list_calls</code>, "
          "<code>list_knowledge</code>. Revoking the token in Quorbell ends the connection.</p>");
}

// The plans and their figures are written in the rows below and read from nowhere else, so a
// change of plan must be made here too. The cells are joined without escaping and have to be valid
// markup already.
std::string pricing_page() {
  struct Row {
    const char* plan;
    const char* monthly;
    const char* hours;
  };
  constexpr Row rows[] = {
      {"Free", "£0", "2½ hours in your first 30 days, then 20 minutes every month"},
      {"Personal", "£24", "6 call hours every month"},
      {"Plus", "£39", "15 call hours every month"},
      {"Business", "£99", "40 pooled hours every month"}};
  // The table opened here is closed by the text passed to local_page at the end; the loop adds one
  // row for each plan.
  std::string table = "<table><tr><th>Plan</th><th>Monthly</th><th>Call time</th></tr>";
  for (const auto& r : rows) {
    table += std::string("<tr><td>") + r.plan + "</td><td>" + r.monthly + "</td><td>" + r.hours +
             "</td></tr>";
  }
  return local_page("Quorbell pricing",
                    table +
                        "</table><p>Paid plans cannot be bought from the local service; every "
                        "account here stays on its current plan.</p>");
}

}  // namespace

// The MCP route checks its own bearer token, while the three token routes need a signed-in session
// through signed_in. A connection token thus cannot be used here to create or revoke tokens. s is
// held by reference and must outlive the router.
void add_mcp_routes(http::Router& router, const Services& s) {
  router.post(
      kMcpPath, [&s](const Request& req) { return handle_rpc(s, req); }, kRpcBody);

  router.get("/app/settings/mcp-token", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto info = s.store.read(
          [&](store::Database& db) { return mcp::token_info(db, caller.session.user_id); });
      // Having no token is a normal state and answers null, not an error.
      if (!info) return Response::json({{"token", nullptr}});
      // Only the hint is returned, never the token itself. Both results of the lastUsedAt choice
      // are wrapped in json because the conditional operator needs one common type; a token not
      // used yet shows null.
      return Response::json(
          {{"token",
            {{"hint", info->hint},
             {"createdAt", iso8601(info->created_at)},
             {"lastUsedAt",
              info->last_used_at ? json(iso8601(*info->last_used_at)) : json(nullptr)}}}});
    });
  });
  router.post("/app/settings/mcp-token", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto now = s.clock.now_ms();
      auto token = s.store.write(
          [&](store::Database& db) { return mcp::create_token(db, caller.session.user_id, now); });
      // The hint is the last four characters, so a token ending in "wxyz" shows "wxyz". The
      // subtraction relies on a token of at least four characters.
      auto res = Response::json({{"token", token},
                                 {"hint", token.substr(token.size() - 4)},
                                 {"createdAt", iso8601(now)}});
      // The body carries the complete token, so browsers and proxies are told not to keep a copy.
      res.headers.set("Cache-Control", "no-store");
      return res;
    });
  });
  router.add("DELETE", "/app/settings/mcp-token", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto revoked = s.store.write(
          [&](store::Database& db) { return mcp::revoke_token(db, caller.session.user_id); });
      return Response::json({{"revoked", revoked}});
    });
  });

  router.get("/mcp", [&s](const Request&) { return Response::html(setup_page(s)); });
  router.get("/pricing", [](const Request&) { return Response::html(pricing_page()); });
}

}  // namespace qb::api
