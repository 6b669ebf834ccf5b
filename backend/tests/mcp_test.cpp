// The MCP server in-process: who may use it (only a live connection token of the account), how
// versions are negotiated, and what its tools answer.

#include <gtest/gtest.h>

#include "chat_support.hpp"

namespace qb::test {
namespace {

// Sends JSON-RPC messages to the MCP endpoint through the in-process harness and checks both the
// HTTP status and the JSON-RPC body. Every test first signs in an account and then creates a
// connection token with its session token, since the endpoint accepts only the former. Refusals
// come at two levels: a bad token, origin or version header changes the HTTP status, while an
// unknown method or bad tool arguments give an error object in the body. The optional headers are
// set last.
Answer rpc(Harness& h, const json& body, const std::string& token,
           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  http::Request req;
  req.method = "POST";
  req.target = "/api/mcp";
  req.headers.set("Content-Type", "application/json");
  req.headers.set("Accept", "application/json, text/event-stream");
  if (!token.empty()) req.headers.set("Authorization", "Bearer " + token);
  for (const auto& [name, value] : headers) req.headers.set(name, value);
  req.body = body.dump();
  return h.send(std::move(req));
}

// A message built here has an id and so expects a response. Notifications are written out by hand
// in the tests, because they must not have one.
json request(int id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

TEST(Mcp, OnlyALiveConnectionTokenOfTheAccountIsAccepted) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  auto ping = request(1, "ping");
  EXPECT_EQ(rpc(h, ping, "").status, 401);
  // The session token of the app is not a connection token.
  EXPECT_EQ(rpc(h, ping, ann.token).status, 401);

  auto created = h.post("/app/settings/mcp-token", json::object(), ann.token);
  ASSERT_EQ(created.status, 200) << created.raw;
  auto token = created.body["token"].get<std::string>();
  EXPECT_EQ(rpc(h, ping, token).status, 200);
  auto info = h.get("/app/settings/mcp-token", ann.token).body["token"];
  // The settings page gets only the last four characters of the token as a hint.
  EXPECT_EQ(info["hint"], token.substr(token.size() - 4));
  // The ping just above counts as a use, so the time is already set here.
  EXPECT_TRUE(info["lastUsedAt"].is_string());
  // Looks for a row whose stored hash equals the token itself; finding none shows that the column
  // doesn't hold the plain token.
  EXPECT_EQ(h.app().store().read([&](store::Database& db) {
    auto st = db.prepare("SELECT count(*) FROM mcp_tokens WHERE token_hash = ?1");
    st.bind_all(token);  // the token as text is never what is stored
    st.step();
    return st.integer(0);
  }),
            0);

  // A new token replaces the old; revoking ends the new one.
  auto second =
      h.post("/app/settings/mcp-token", json::object(), ann.token).body["token"].get<std::string>();
  EXPECT_EQ(rpc(h, ping, token).status, 401);
  EXPECT_EQ(rpc(h, ping, second).status, 200);
  http::Request del;
  del.method = "DELETE";
  del.target = "/app/settings/mcp-token";
  del.headers.set("Authorization", "Bearer " + ann.token);
  EXPECT_EQ(h.send(std::move(del)).body["revoked"], true);
  EXPECT_EQ(rpc(h, ping, second).status, 401);
  EXPECT_EQ(h.get("/app/settings/mcp-token", ann.token).body["token"], nullptr);

  // A web page elsewhere cannot use a token it learned.
  auto third =
      h.post("/app/settings/mcp-token", json::object(), ann.token).body["token"].get<std::string>();
  // The token is live, as `second` was before it was revoked, so the foreign Origin header alone
  // causes the 403.
  EXPECT_EQ(rpc(h, ping, third, {{"Origin", "https://example.com"}}).status, 403);
}

TEST(Mcp, NegotiatesTheVersionAndAnswersOnlyRequests) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  auto token =
      h.post("/app/settings/mcp-token", json::object(), ann.token).body["token"].get<std::string>();

  // A version the server knows is echoed back; for one it doesn't know, such as 1999-01-01, it
  // offers 2025-06-18 and leaves the client to decide.
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {
      {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"1999-01-01", "2025-06-18"}};
  for (const auto& c : cases) {
    auto a = rpc(h,
                 request(1, "initialize",
                         {{"protocolVersion", c.asked},
                          {"capabilities", json::object()},
                          {"clientInfo", {{"name", "t"}, {"version", "1"}}}}),
                 token);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["result"]["protocolVersion"], c.answered) << c.asked;
    EXPECT_TRUE(a.body["result"]["capabilities"].contains("tools"));
  }
  // A message without an id is a notification, so it is accepted with 202 and an empty body.
  auto note = rpc(h, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, token);
  EXPECT_EQ(note.status, 202);
  EXPECT_TRUE(note.raw.empty());
  // The same unknown version that initialize answers with an alternative is refused with 400 when
  // it arrives in the header of a later request.
  EXPECT_EQ(rpc(h, request(2, "ping"), token, {{"MCP-Protocol-Version", "1999-01-01"}}).status,
            400);
  // -32601 is the JSON-RPC code for an unknown method.
  EXPECT_EQ(rpc(h, request(3, "resources/write"), token).body["error"]["code"], -32601);
  auto batch =
      rpc(h, json::array({request(4, "ping"), {{"jsonrpc", "2.0"}, {"method", "notifications/x"}}}),
          token);
  // The batch holds one request and one notification, so the answer is an array with a single
  // response, matched to its request by id 4.
  ASSERT_TRUE(batch.body.is_array());
  EXPECT_EQ(batch.body.size(), 1u);
  EXPECT_EQ(batch.body[0]["id"], 4);
}

TEST(Mcp, ToolsReadTheAccountAndRefuseBadArguments) {
  Harness h;
  ChatAccount ann(h, "ann@example.com");
  ChatAccount other(h, "other@example.com");
  ann.put("contacts", json::array({contact("c1", "+14155550101", "Maya Chen"),
                                   contact("c2", "+14155550102", "Omar Haddad")}));
  // This contact must never show up below: the unfiltered list_contacts call expects 2 entries,
  // and a third would mean that accounts mix.
  other.put("contacts", json::array({contact("c9", "+14155550109", "Not Ann's")}));
  ann.put("memories", json::array({knowledge("k1", "a1")}));
  auto token =
      h.post("/app/settings/mcp-token", json::object(), ann.token).body["token"].get<std::string>();

  auto tools = rpc(h, request(1, "tools/list"), token).body["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) {
    names.push_back(t["name"]);
    EXPECT_EQ(t["annotations"]["readOnlyHint"], true);
  }
  // The comparison is exact, so adding, removing or reordering a tool fails here, and the loop
  // above requires each one to be marked read-only.
  EXPECT_EQ(names, (std::vector<std::string>{"list_agents", "list_contacts", "list_calls",
                                             "list_knowledge"}));

  // Returns the whole body so the checks can read either `result` or `error`.
  auto call = [&](const char* name, json arguments) {
    return rpc(h, request(2, "tools/call", {{"name", name}, {"arguments", std::move(arguments)}}),
               token)
        .body;
  };
  EXPECT_EQ(call("list_agents", json::object())["result"]["structuredContent"]["agents"][0]["id"],
            "a1");
  // The stored name is "Maya Chen", so the match ignores case and needs only part of the name.
  auto maya = call("list_contacts", {{"query", "MAYA"}})["result"]["structuredContent"]["contacts"];
  ASSERT_EQ(maya.size(), 1u);
  EXPECT_EQ(maya[0]["id"], "c1");
  EXPECT_EQ(call("list_contacts", json::object())["result"]["structuredContent"]["contacts"].size(),
            2u);
  EXPECT_EQ(call("list_knowledge", {{"agentId", "a1"}})["result"]["structuredContent"]["knowledge"]
                .size(),
            1u);
  EXPECT_EQ(call("list_knowledge", {{"agentId", "a2"}})["result"]["structuredContent"]["knowledge"]
                .size(),
            0u);
  // With no calls the tool still returns an empty array, not null or a missing field.
  EXPECT_EQ(call("list_calls", json::object())["result"]["structuredContent"]["calls"],
            json::array());

  // -32602 is the JSON-RPC code for invalid params. It covers a limit of 0, a query of the wrong
  // type, an argument the tool doesn't declare and, in the last check, a tool name that doesn't
  // exist.
  EXPECT_EQ(call("list_calls", {{"limit", 0}})["error"]["code"], -32602);
  EXPECT_EQ(call("list_contacts", {{"query", 3}})["error"]["code"], -32602);
  EXPECT_EQ(call("list_agents", {{"extra", true}})["error"]["code"], -32602);
  EXPECT_EQ(call("delete_everything", json::object())["error"]["code"], -32602);
}

}  // namespace
}  // namespace qb::test
