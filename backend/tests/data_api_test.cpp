// /app/data/{key} in-process: versions, conflicts, refusals, plan limits, documents changed by
// removing an agent, and every account keeping its own data.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "test_support.hpp"

namespace qb::test {
namespace {

// Holds the harness by reference, so the Harness has to be declared first and outlive the account.
// The requests made through it all carry this account's token.
struct Account {
  Harness& h;
  std::string email;
  std::string token;

  // The members are initialised in the order they are declared: `token` is obtained last because
  // it needs both `h` and `email`. It reads `email`, not `address`, which has been moved from by
  // then.
  Account(Harness& harness, std::string address)
      : h(harness), email(std::move(address)), token(h.verified_account(email)) {}

  Answer get(const std::string& key) { return h.get("/app/data/" + key, token); }
  // `version` is the version the write is based on, not the one it will get: 0 for a document
  // never written, and an accepted write answers with `version` + 1.
  Answer put(const std::string& key, const json& value, std::int64_t version) {
    return h.put("/app/data/" + key, {{"value", value}, {"version", version}}, token);
  }
  // ASSERT_EQ needs a void function and returns only from this one, so a failed plan change is
  // reported while the calling test carries on.
  void on_plan(const char* plan) {
    ASSERT_EQ(h.post("/dev/plan", {{"email", email}, {"plan", plan}}).status, 200);
  }
};

TEST(DataApi, WritesAreVersionedAndReadBackAsSent) {
  Harness h;
  Account ann(h, "ann@example.com");
  // A key that was never written answers 200 with null and version 0, not an error, so a first
  // write can always be based on what was read.
  for (auto key : {"workspace", "product", "contacts", "recurring", "memories"}) {
    EXPECT_EQ(ann.get(key).body, json({{"value", nullptr}, {"version", 0}})) << key;
  }
  // Stored as sent: the client compares its own serialization with the stored one, so the
  // service keeps older speeds and voices as they came.
  json doc = edited(workspace({agent("a1")}), {set("/agents/0/speed", "1.25")});
  auto first = ann.put("workspace", doc, 0);
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body, json({{"version", 1}}));
  EXPECT_EQ(ann.get("workspace").body, json({{"value", doc}, {"version", 1}}));

  auto second = ann.put("workspace", edited(doc, {set("/agents/0/name", "Reception")}), 1);
  EXPECT_EQ(second.body["version"], 2);
  // The bootstrap answer holds the same value and version pairs under `dashboard`, including null
  // and 0 for a document without a write.
  auto boot = h.get("/app/bootstrap", ann.token);
  EXPECT_EQ(boot.body["dashboard"]["workspace"]["version"], 2);
  EXPECT_EQ(boot.body["dashboard"]["workspace"]["value"]["agents"][0]["name"], "Reception");
  EXPECT_EQ(boot.body["dashboard"]["contacts"], json({{"value", nullptr}, {"version", 0}}));

  // Null stands for "no document" and is a valid write.
  EXPECT_EQ(ann.put("contacts", json::array({contact("c1", "+14155550142")}), 0).body["version"],
            1);
  // Writing null raises the version from 1 to 2 instead of resetting it to 0. A cleared document
  // therefore stays distinct from one that was never written, and a write based on 1 is still
  // outdated.
  EXPECT_EQ(ann.put("contacts", nullptr, 1).body["version"], 2);
  EXPECT_EQ(ann.get("contacts").body, json({{"value", nullptr}, {"version", 2}}));
}

TEST(DataApi, AWriteBasedOnAnOutdatedVersionChangesNothing) {
  Harness h;
  Account ann(h, "ann@example.com");
  json tasks = json::array({recurring_task("r1", "a1")});
  ASSERT_EQ(ann.put("recurring", tasks, 0).status, 200);
  // Two windows read version 1; the first to save wins, the second is told.
  json mine = json::array({recurring_task("r1", "a1"), recurring_task("r2", "a1")});
  // An empty list, so a stale write let through by mistake would visibly wipe both tasks.
  json theirs = json::array();
  ASSERT_EQ(ann.put("recurring", mine, 1).status, 200);
  // The stored version is 2 by now. 1 is the version the second window read, 0 claims there is no
  // document yet, and 7 lies ahead of the stored one: a higher number must conflict just like a
  // lower one.
  for (std::int64_t stale : {1, 0, 7}) {
    SCOPED_TRACE(stale);
    auto conflict = ann.put("recurring", theirs, stale);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body["code"], "VERSION_CONFLICT");
    EXPECT_FALSE(conflict.body.value("message", "").empty());
    // The conflict names the current version, and the refused attempts before it have not raised
    // it.
    EXPECT_EQ(conflict.body["version"], 2);
  }
  EXPECT_EQ(ann.get("recurring").body, json({{"value", mine}, {"version", 2}}));
}

TEST(DataApi, RefusesDocumentsTheClientCouldNotRead) {
  Harness h;
  Account ann(h, "ann@example.com");
  struct Case {
    const char* key;
    json value;
    const char* names;  // the member the message points at
  } cases[] = {
      {"workspace", edited(workspace({agent("a1")}), {set("/agents/0/speed", "2")}),
       "agents[0].speed"},
      {"workspace", edited(workspace({agent("a1")}), {set("/agents/0/members", {"a7"})}),
       "agents[0].members[0]"},
      {"workspace",
       edited(workspace({agent("a1")}), {set("/agents/0/phone", domain::default_phone_settings()),
                                         set("/agents/0/phone/quietStart", "24:00")}),
       "agents[0].phone.quietStart"},
      {"product", edited(settings_document(), {set("/preferences/plan", "Gold")}),
       "preferences.plan"},
      {"contacts", json::array({contact("c1", "+14155550142"), contact("c2", "+1 415 555 0142")}),
       "contacts[1].phone"},
      {"recurring", json::array({recurring_task("r1", "a1"), recurring_task("r1", "a1")}),
       "recurring[1].id"},
      {"memories", json::array({edited(knowledge("k1", "a1"), {set("/kind", "Note")})}),
       "memories[0].kind"},
      {"memories", json::object(), "must be a list"},
  };
  // Each case writes at version 0 and must leave the version at 0, so cases sharing a key do not
  // influence one another and a refusal can't be mistaken for a conflict.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.names);
    auto refused = ann.put(c.key, c.value, 0);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["code"], "INVALID_DOCUMENT");
    EXPECT_NE(refused.body.value("message", "").find(c.names), std::string::npos) << refused.body;
    EXPECT_EQ(ann.get(c.key).body["version"], 0);
  }
  // Deep nesting is refused before anything walks it recursively.
  std::string doc = workspace({agent("a1")}).dump();
  // `dump()` ends with the closing brace of the workspace object. Inserting one character before
  // the end makes `extra` its last member, with 100000 arrays nested inside it and the JSON still
  // well formed.
  doc.insert(doc.size() - 1, ",\"extra\":" + std::string(100000, '[') + std::string(100000, ']'));
  // The body is put together as text and sent as a raw request, so the test itself never builds a
  // json value that deep.
  http::Request deep;
  deep.method = "PUT";
  deep.target = "/app/data/workspace";
  deep.headers.set("Authorization", "Bearer " + ann.token);
  deep.headers.set("Content-Type", "application/json");
  deep.body = "{\"version\":0,\"value\":" + doc + "}";
  auto refused = h.send(deep);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.value("message", "").find("nests more than"), std::string::npos);
}

TEST(DataApi, RefusesMalformedRequests) {
  Harness h;
  Account ann(h, "ann@example.com");
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"version", 0}}, 400},            // no value
      {{{"value", json::array()}}, 400},  // no version
      {{{"value", json::array()}, {"version", -1}}, 400},
      {{{"value", json::array()}, {"version", 0.5}}, 400},
      {{{"value", json::array()}, {"version", "0"}}, 400},
      {json::array(), 400},  // not an object
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    // Goes through the harness directly because `Account::put` always fills in both `value` and
    // `version`, which would hide the cases that lack one.
    auto a = h.put("/app/data/recurring", c.body, ann.token);
    EXPECT_EQ(a.status, c.status);
    EXPECT_FALSE(a.body.value("message", "").empty());
  }
  // An unknown key is answered 404 for writing and reading alike, even with a valid token. The two
  // requests after these use a known key without a token and get 401.
  EXPECT_EQ(h.put("/app/data/settings", {{"value", nullptr}, {"version", 0}}, ann.token).status,
            404);
  EXPECT_EQ(h.get("/app/data/settings", ann.token).status, 404);
  EXPECT_EQ(h.get("/app/data/workspace").status, 401);
  EXPECT_EQ(h.put("/app/data/workspace", {{"value", nullptr}, {"version", 0}}).status, 401);
  // The body is a valid first write and the token is good, so the 415 can only come from the
  // content type.
  http::Request form;
  form.method = "PUT";
  form.target = "/app/data/recurring";
  form.headers.set("Authorization", "Bearer " + ann.token);
  form.headers.set("Content-Type", "text/plain");
  form.body = R"({"value":[],"version":0})";
  EXPECT_EQ(h.send(form).status, 415);
  // Still 0: none of the refused requests above stored anything.
  EXPECT_EQ(ann.get("recurring").body["version"], 0);
}

TEST(DataApi, PlanLimitsAnswerTheFeature) {
  Harness h;
  Account ann(h, "ann@example.com");
  ASSERT_EQ(ann.put("workspace", workspace({agent("a1")}), 0).status, 200);

  // Checks the whole refusal: 403, the shared code, and the `feature` naming what the plan lacks.
  // The raw answer is printed if the status differs.
  auto expect_limit = [&](const Answer& a, const char* feature) {
    EXPECT_EQ(a.status, 403) << a.raw;
    EXPECT_EQ(a.body["code"], "PLAN_LIMIT_EXCEEDED");
    EXPECT_EQ(a.body["feature"], feature);
    EXPECT_FALSE(a.body.value("message", "").empty());
  };
  // Based on version 1, the current one, so the plan is the only reason left to refuse. The same
  // holds for the `product` write below, which is based on 0.
  expect_limit(ann.put("workspace", workspace({agent("a1"), agent("a2")}), 1), "additional agents");
  expect_limit(
      ann.put("workspace",
              edited(workspace({agent("a1")}), {set("/agents/0/voice", "custom:mine")}), 1),
      "Custom voice");
  expect_limit(ann.put("product",
                       edited(settings_document(), {set("/connections/WhatsApp", "Connected")}), 0),
               "WhatsApp connection");
  // A refusal for the plan does not use up a version, so the next write is still based on the same
  // number.
  EXPECT_EQ(ann.get("workspace").body["version"], 1);
  EXPECT_EQ(ann.get("product").body["version"], 0);
  // Calendar and Browser are part of Free.
  EXPECT_EQ(ann.put("product",
                    edited(settings_document(), {set("/connections/Calendar", "Connected")}), 0)
                .status,
            200);

  // Personal includes three agents; the fourth is refused.
  ann.on_plan("Personal");
  // Builds on version 1 and makes it 2, which is why the refused fourth agent is sent with 2.
  auto three = ann.put("workspace", workspace({agent("a1"), agent("a2"), agent("a3")}), 1);
  EXPECT_EQ(three.status, 200) << three.raw;
  expect_limit(
      ann.put("workspace", workspace({agent("a1"), agent("a2"), agent("a3"), agent("a4")}), 2),
      "additional agents");
  // Back on Free, the three stay editable and can be reduced.
  ann.on_plan("Free");
  // The limit looks at growth, not just at the count: going from one agent to two was refused on
  // Free above, but three to three here and three to two below are accepted. The refused fourth
  // agent left the version at 2, so this write makes it 3.
  EXPECT_EQ(ann.put("workspace",
                    edited(workspace({agent("a1"), agent("a2"), agent("a3")}),
                           {set("/agents/2/name", "Renamed")}),
                    2)
                .status,
            200);
  EXPECT_EQ(ann.put("workspace", workspace({agent("a1"), agent("a2")}), 3).status, 200);
}

TEST(DataApi, RemovingAnAgentRemovesItsTasksAndKnowledge) {
  Harness h;
  Account ann(h, "ann@example.com");
  // Has to come before the first write, since Free refuses a second agent.
  ann.on_plan("Plus");
  ASSERT_EQ(ann.put("workspace", workspace({agent("a1"), agent("a2"), agent("a3")}), 0).status,
            200);
  ASSERT_EQ(ann.put("recurring",
                    json::array({recurring_task("r1", "a1"), recurring_task("r2", "a2"),
                                 recurring_task("r3", "a3")}),
                    0)
                .status,
            200);
  ASSERT_EQ(
      ann.put("memories", json::array({knowledge("k1", "a1"), knowledge_file("k3", "a3", "f3")}), 0)
          .status,
      200);

  // a2 has recurring tasks but no knowledge: only `recurring` changes.
  auto without_a2 = ann.put("workspace", workspace({agent("a1"), agent("a3")}), 1);
  ASSERT_EQ(without_a2.status, 200) << without_a2.raw;
  EXPECT_EQ(without_a2.body["version"], 2);
  // The answer to the workspace write carries the other documents it changed, each with its new
  // version. Recurring goes from 1 to 2 although nobody wrote it directly, so a client that kept 1
  // would get a conflict on its next save.
  EXPECT_EQ(without_a2.body["recurring"],
            json({{"value", json::array({recurring_task("r1", "a1"), recurring_task("r3", "a3")})},
                  {"version", 2}}));
  // The member is left out altogether when nothing was removed from that document; k1 and k3
  // belong to agents that are still there.
  EXPECT_FALSE(without_a2.body.contains("memories"));

  // a3 has both.
  auto without_a3 = ann.put("workspace", workspace({agent("a1")}), 2);
  ASSERT_EQ(without_a3.status, 200);
  EXPECT_EQ(without_a3.body["recurring"],
            json({{"value", json::array({recurring_task("r1", "a1")})}, {"version", 3}}));
  // Each document counts its own changes: recurring is at 3 after two removals, memories at 2
  // after its first.
  EXPECT_EQ(without_a3.body["memories"],
            json({{"value", json::array({knowledge("k1", "a1")})}, {"version", 2}}));
  // What the answer reported is also what was stored, value and version alike.
  EXPECT_EQ(ann.get("recurring").body, without_a3.body["recurring"]);
  EXPECT_EQ(ann.get("memories").body, without_a3.body["memories"]);

  // Renaming keeps everything; a refused write removes nothing.
  auto renamed = ann.put("workspace", workspace({agent("a1", "Renamed")}), 3);
  // Comparing the whole body also proves that neither `recurring` nor `memories` is reported.
  EXPECT_EQ(renamed.body, json({{"version", 4}}));
  // The workspace is at 4 now, so 3 is outdated. Had the empty list been accepted, k1 would have
  // gone with a1 and raised the memories version checked next.
  EXPECT_EQ(ann.put("workspace", workspace({}), 3).status, 409);
  EXPECT_EQ(ann.get("memories").body["version"], 2);

  // Deleting the only agent leaves empty lists.
  auto none = ann.put("workspace", workspace({}), 4);
  ASSERT_EQ(none.status, 200) << none.raw;
  // The lists are empty arrays, not null: the documents still exist after their last entry is
  // removed.
  EXPECT_EQ(none.body["recurring"]["value"], json::array());
  EXPECT_EQ(none.body["memories"]["value"], json::array());
}

TEST(DataApi, EveryAccountHasItsOwnDocuments) {
  Harness h;
  Account ann(h, "ann@example.com");
  Account bob(h, "bob@example.com");
  ASSERT_EQ(ann.put("workspace", workspace({agent("a1", "Ann's desk")}), 0).status, 200);
  ASSERT_EQ(ann.put("recurring", json::array({recurring_task("r1", "a1")}), 0).status, 200);
  EXPECT_EQ(bob.get("workspace").body, json({{"value", nullptr}, {"version", 0}}));
  EXPECT_EQ(h.get("/app/bootstrap", bob.token).body["dashboard"]["recurring"]["version"], 0);
  // Bob's versions are his own, and his agents (with the same id) are not Ann's.
  ASSERT_EQ(bob.put("workspace", workspace({agent("a1", "Bob's desk")}), 0).status, 200);
  // Removes Bob's a1 and with it whatever belongs to that agent in his account. Ann's task r1 also
  // names an a1, so a removal that matched on the agent id alone would delete it.
  ASSERT_EQ(bob.put("workspace", workspace({}), 1).status, 200);
  EXPECT_EQ(ann.get("recurring").body["value"], json::array({recurring_task("r1", "a1")}));
  EXPECT_EQ(ann.get("workspace").body["value"]["agents"][0]["name"], "Ann's desk");
}

}  // namespace
}  // namespace qb::test
