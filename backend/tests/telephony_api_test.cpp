// /app/telephony: the summary of a line that is not set up, and the one-time choice of where an
// account's previous phone settings go, in-process and once over a real socket.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "test_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// The default record with three fields changed. holdMusic is among them so that the assigning test
// can show that it is not carried over.
json previous_phone() {
  json phone = domain::default_phone_settings();
  phone["businessNumber"] = "+442079460123";
  phone["country"] = "GB";
  phone["holdMusic"] = "Default";
  return phone;
}

// Members are initialised in the order they are declared, so h and email must stay above token,
// whose value comes from signing up through h with that email. The harness is held by reference
// and has to outlive the owner.
struct Owner {
  Harness& h;
  std::string email;
  std::string token;

  Owner(Harness& harness, std::string address)
      : h(harness), email(std::move(address)), token(h.verified_account(email)) {}

  // Has to be an account's first workspace write: version 0 is the base for a document that is not
  // stored yet, and the result is version 1.
  void has_agents(const json& doc) {
    ASSERT_EQ(h.put("/app/data/workspace", {{"value", doc}, {"version", 0}}, token).status, 200);
  }
  // The route finds the account by its email and needs no session token, so the account must
  // already exist.
  void had_previous_settings() {
    ASSERT_EQ(
        h.post("/dev/telephony/previous-settings", {{"email", email}, {"phone", previous_phone()}})
            .status,
        200);
  }
  Answer summary(const std::string& agent_id) {
    return h.get("/app/telephony?agentId=" + agent_id, token);
  }
  Answer decide(const std::string& action, const std::string& agent_id) {
    return h.post("/app/telephony", {{"action", action}, {"agentId", agent_id}}, token);
  }
  json stored_workspace() { return h.get("/app/data/workspace", token).body; }
};

TEST(TelephonyApi, ALineNotSetUpHasNoConnectionNoLockAndNoMigration) {
  Harness h;
  Owner ann(h, "ann@example.com");
  ann.has_agents(workspace({agent("a1")}));
  auto summary = ann.summary("a1");
  ASSERT_EQ(summary.status, 200) << summary.raw;
  EXPECT_TRUE(summary.body["connection"].is_null());
  EXPECT_EQ(summary.body["numberLocked"], false);
  // An absent connection is a null value under its key, while an absent migration has no key at
  // all.
  EXPECT_FALSE(summary.body.contains("migration"));
}

TEST(TelephonyApi, RefusesCallersWithoutSessionAgentOrKnownAction) {
  Harness h;
  Owner ann(h, "ann@example.com");
  ann.has_agents(workspace({agent("a1")}));
  EXPECT_EQ(h.get("/app/telephony?agentId=a1").status, 401);
  EXPECT_EQ(h.post("/app/telephony", {{"action", "keep-current"}, {"agentId", "a1"}}).status, 401);
  // An empty agentId and a missing one are both malformed requests with 400, while a well-formed
  // id that matches no agent gets 404.
  EXPECT_EQ(ann.summary("").status, 400);
  EXPECT_EQ(h.get("/app/telephony", ann.token).status, 400);
  EXPECT_EQ(ann.summary("nobody").status, 404);
  // Nothing is pending here either, so 400 and not 409 shows that the action is checked before the
  // state of the migration.
  auto unknown = ann.decide("forget", "a1");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body["message"], "action must be keep-current or assign-legacy.");
  // Nothing waits for a decision.
  auto nothing = ann.decide("keep-current", "a1");
  EXPECT_EQ(nothing.status, 409);
  EXPECT_EQ(nothing.body["message"], "There are no previous phone settings to assign.");
}

TEST(TelephonyApi, KeepingCurrentSettingsEndsTheMigrationAndLeavesTheWorkspaceAlone) {
  Harness h;
  Owner ann(h, "ann@example.com");
  json doc = workspace({agent("a1")});
  // The agent already has phone settings of its own, so the comparison with doc below would show
  // if the choice had overwritten them.
  doc["agents"][0]["phone"] = domain::default_phone_settings();
  ann.has_agents(doc);
  ann.had_previous_settings();
  EXPECT_EQ(ann.summary("a1").body["migration"], json({{"status", "assignment-required"}}));

  // A refused decision must not use up the one-time choice: after the 404 the migration is still
  // pending.
  EXPECT_EQ(ann.decide("keep-current", "nobody").status, 404);
  EXPECT_EQ(ann.summary("a1").body["migration"]["status"], "assignment-required");

  ASSERT_EQ(ann.decide("keep-current", "a1").status, 200);
  EXPECT_FALSE(ann.summary("a1").body.contains("migration"));
  // The version is still 1, so keeping the current settings ended the migration without writing
  // the workspace.
  EXPECT_EQ(ann.stored_workspace(), json({{"value", doc}, {"version", 1}}));
  EXPECT_EQ(ann.decide("assign-legacy", "a1").status, 409);
}

TEST(TelephonyApi, AssigningPreviousSettingsWritesThemIntoTheAgentOnce) {
  Harness h;
  Owner ann(h, "ann@example.com");
  Owner bob(h, "bob@example.com");
  ASSERT_EQ(h.post("/dev/plan", {{"email", ann.email}, {"plan", "Business"}}).status, 200);
  ann.has_agents(workspace({agent("a1"), agent("a2", "Sales")}));
  bob.has_agents(workspace({agent("b1")}));
  ann.had_previous_settings();
  // Pending settings belong to one account, so bob sees no migration although ann has one.
  EXPECT_FALSE(bob.summary("b1").body.contains("migration"));

  ASSERT_EQ(ann.decide("assign-legacy", "a2").status, 200);
  auto stored = ann.stored_workspace();
  // Storing the agents made version 1, and the assignment is a second write of the same document.
  EXPECT_EQ(stored["version"], 2);
  auto expected = previous_phone();
  // Everything but holdMusic has to match exactly, including the fields previous_phone leaves at
  // their defaults.
  expected.erase("holdMusic");
  EXPECT_EQ(stored["value"]["agents"][1]["phone"], expected);
  EXPECT_FALSE(stored["value"]["agents"][0].contains("phone"));
  // The choice is made per account: the settings went to a2, yet the migration is gone from a1's
  // summary too.
  EXPECT_FALSE(ann.summary("a1").body.contains("migration"));

  // The new version is what the next write is based on.
  EXPECT_EQ(
      h.put("/app/data/workspace", {{"value", stored["value"]}, {"version", 1}}, ann.token).status,
      409);
  EXPECT_EQ(
      h.put("/app/data/workspace", {{"value", stored["value"]}, {"version", 2}}, ann.token).status,
      200);
}

TEST(TelephonyApi, PreviousSettingsMustBeAValidRecord) {
  Harness h;
  Owner ann(h, "ann@example.com");
  json phone = previous_phone();
  // A hand-off number equal to the business number makes the record invalid, and it is refused
  // before anything is stored for an existing account.
  phone["handoffNumber"] = phone["businessNumber"];
  EXPECT_EQ(
      h.post("/dev/telephony/previous-settings", {{"email", ann.email}, {"phone", phone}}).status,
      400);
  EXPECT_EQ(h.post("/dev/telephony/previous-settings",
                   {{"email", "none@example.com"}, {"phone", previous_phone()}})
                .status,
            404);
}

TEST(Process, AnswersTheTelephonySummaryAndKeepsTheMigrationChoiceAcrossRestarts) {
  // The directory is declared outside both scopes so that the second process opens the data the
  // first one left.
  TempDir dir;
  auto data = dir.path() / "data";
  std::string token;
  {
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    token = wire_account(p.port(), "wire@example.com");
    WireClient c(p.port(), token);
    ASSERT_EQ(
        c.put("/app/data/workspace", {{"value", workspace({agent("a1")})}, {"version", 0}}).status,
        200);
    ASSERT_EQ(c.post("/dev/telephony/previous-settings",
                     {{"email", "wire@example.com"}, {"phone", previous_phone()}})
                  .status,
              200);
    auto summary = c.get("/app/telephony?agentId=a1");
    ASSERT_EQ(summary.status, 200);
    EXPECT_EQ(summary.body["migration"]["status"], "assignment-required");
    ASSERT_EQ(c.post("/app/telephony", {{"action", "assign-legacy"}, {"agentId", "a1"}}).status,
              200);
    // The first process has to be gone before the second opens the same data directory, and exit
    // code 0 shows that it ended by itself on the signal.
    EXPECT_EQ(p.stop(SIGTERM), 0);
  }
  {
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    // The token comes from the first run, so the session has to survive the restart as well as the
    // migration choice.
    WireClient c(p.port(), token);
    auto summary = c.get("/app/telephony?agentId=a1");
    ASSERT_EQ(summary.status, 200) << summary.raw.body();
    EXPECT_FALSE(summary.body.contains("migration"));
    EXPECT_EQ(c.get("/app/data/workspace").body["value"]["agents"][0]["phone"]["businessNumber"],
              "+442079460123");
    EXPECT_EQ(p.stop(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace qb::test
