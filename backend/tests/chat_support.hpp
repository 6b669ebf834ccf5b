/*
 * Drives conversations through the harness's own routes, without a socket. Building an account
 * sets the assistant's step delay to 0 for the whole harness, so a test that wants a slow reply
 * sets its delay after the last account is made. Sending alone returns while the reply may still
 * be running; asking and deciding wait until the assistant is idle.
 */
#pragma once
// An account with one agent, for the conversation tests, and helpers to send messages and
// wait for the simulated assistant.

#include "document_support.hpp"
#include "test_support.hpp"

namespace qb::test {

struct ChatAccount {
  Harness& h;
  std::string email;
  std::string token;

  // The token is made from the member email, which is declared and therefore initialised before
  // it.
  ChatAccount(Harness& harness, std::string address, json agent_record = agent("a1"))
      : h(harness), email(std::move(address)), token(h.verified_account(email)) {
    EXPECT_EQ(h.post("/dev/assistant", {{"stepDelayMs", 0}}).status, 200);
    put("workspace", workspace({agent_record}));
  }

  void put(const std::string& key, const json& value) {
    // A write has to name the stored version, so the current one is read first.
    auto current = h.get("/app/data/" + key, token).body["version"].get<std::int64_t>();
    auto a = h.put("/app/data/" + key, {{"value", value}, {"version", current}}, token);
    ASSERT_EQ(a.status, 200) << a.raw;
  }
  json value(const std::string& key) { return h.get("/app/data/" + key, token).body["value"]; }

  Answer send(const std::string& id, const std::string& text, json extra = json::object()) {
    json body = {{"id", id}, {"agentId", "a1"}, {"text", text}, {"fileIds", json::array()}};
    // Fields in extra replace the defaults of the same name.
    body.update(extra);
    return h.post("/app/chat", body, token);
  }
  // Sends and waits until the assistant has finished; answers the stored request.
  json ask(const std::string& id, const std::string& text, json extra = json::object()) {
    auto a = send(id, text, std::move(extra));
    EXPECT_EQ(a.status, 200) << a.raw;
    h.app().assistant().wait_idle();
    return request(id);
  }
  json request(const std::string& id) {
    for (const auto& r : h.get("/app/chat?agent=a1", token).body)
      if (r["id"] == id) return r;
    // Answers null when the agent's list has no such request.
    return nullptr;
  }
  json jobs() { return h.get("/app/agent-jobs?agent=a1", token).body; }
  Answer decide(const std::string& id, const std::string& action, json extra = json::object()) {
    json body = {{"id", id}, {"action", action}};
    body.update(extra);
    auto a = h.post("/app/agent-jobs", body, token);
    h.app().assistant().wait_idle();
    return a;
  }
};

}  // namespace qb::test
