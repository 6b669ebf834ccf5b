// Proposed actions: each kind of message turns into its payload, and approving it changes the
// account's data through the documents' versions and validators, or fails with an error.

#include <gtest/gtest.h>

#include <functional>

#include "chat_support.hpp"
#include "data/call_requests.hpp"

namespace qb::test {
namespace {

// Starts from the default phone settings and changes only the number, which the calling cases need
// before an outgoing call can be queued.
json agent_with_number(const std::string& number) {
  json a = agent("a1");
  a["phone"] = domain::default_phone_settings();
  a["phone"]["businessNumber"] = number;
  return a;
}

// cases() fills these fields by position, so their order matters, and an entry that sets share
// must also spell out error before it.
struct ApprovalCase {
  const char* what;
  const char* text;
  json intent;  // null: none
  const char* type;
  std::function<void(ChatAccount&)> setup;
  // Checks the account after approval; absent for a case that must fail.
  std::function<void(ChatAccount&, const json& request)> check;
  const char* error = "";  // part of the failure text
  json share = nullptr;    // shareWithCalls sent with the approval
};

// The ids here are the ones the cases refer to: c2 transfers to c1, so deleting c1 has an effect
// on c2, and m1 and r1 both belong to agent a1.
void seed(ChatAccount& a) {
  a.put("contacts", json::array({contact("c1", "+1 (415) 555-0142", "Maya Chen"),
                                 edited(contact("c2", "+14155550143", "Leo Park"),
                                        {set("/rule/transfer", "c1")})}));
  a.put("memories", json::array({knowledge("m1", "a1")}));
  a.put("recurring", json::array({recurring_task("r1", "a1")}));
}

// Reads the workspace afresh on each call, so a check sees the state after the approval.
json agent_of(ChatAccount& a) { return a.value("workspace")["agents"][0]; }

// Each entry gives a message, the payload type it must turn into, the data to start from and what
// must hold after approval. The entries are independent of each other, since the test below gives
// each its own account.
std::vector<ApprovalCase> cases() {
  auto none = [](ChatAccount&) {};
  return {
      {"rename", "Rename yourself to Ava", nullptr, "agent", none,
       [](ChatAccount& a, const json&) { EXPECT_EQ(agent_of(a)["name"], "Ava"); }},
      {"voice preset", "Use the Male British voice", nullptr, "agent", none,
       [](ChatAccount& a, const json&) { EXPECT_EQ(agent_of(a)["voice"], "Male British"); }},
      {"speed", "Please speak faster", nullptr, "agent", none,
       [](ChatAccount& a, const json&) { EXPECT_EQ(agent_of(a)["speed"], "1.1"); }},
      {"notifications", "Turn notifications off", nullptr, "agent", none,
       [](ChatAccount& a, const json&) { EXPECT_EQ(agent_of(a)["notifications"], false); }},
      {"phone through the merge", "Set the business number to +44 20 7946 0123", nullptr, "agent",
       none,
       [](ChatAccount& a, const json&) {
         auto phone = agent_of(a)["phone"];
         EXPECT_EQ(phone["businessNumber"], "+442079460123");  // normalised by the merge
         EXPECT_EQ(phone["country"], "US");                    // the rest from the defaults
       }},
      {"knowledge on calls names its items", "Use my knowledge on calls", nullptr, "agent", seed,
       [](ChatAccount& a, const json&) {
         // m1 comes from seed. The message names no item, so the general wish has been turned into
         // explicit ids.
         EXPECT_EQ(agent_of(a)["phone"]["knowledgeIds"], json::array({"m1"}));
       }},
      {"instructions", "New instructions: greet callers by name", nullptr, "instructions", none,
       [](ChatAccount& a, const json&) {
         // Instructions keep the text after the colon as typed, with no capital or full stop
         // added, unlike knowledge items.
         EXPECT_EQ(agent_of(a)["instructions"], "greet callers by name");
       }},
      {"knowledge add", "Remember that we close at 6 pm", nullptr, "memory", seed,
       [](ChatAccount& a, const json&) {
         auto m = a.value("memories");
         // The item from seed stays at index 0 and the new one is appended behind it.
         ASSERT_EQ(m.size(), 2u);
         // Stored as a sentence: "we close at 6 pm" gains a capital and a full stop.
         EXPECT_EQ(m[1]["content"], "We close at 6 pm.");
         // Comes from the true at the end of this entry, which is sent with the approval and not
         // with the message.
         EXPECT_EQ(m[1]["shareWithCalls"], true);
       },
       "", true},
      {"knowledge edit through the intent",
       "We open at ten.",
       {{"agentId", "a1"}, {"intent", {{"type", "knowledge"}, {"memoryId", "m1"}}}},
       "memory",
       seed,
       [](ChatAccount& a, const json&) {
         // The message does not say which item it means; the memoryId in the intent selects m1,
         // and its content is replaced in place.
         EXPECT_EQ(a.value("memories")[0]["content"], "We open at ten.");
       }},
      {"knowledge delete", "Forget opening hours", nullptr, "memory", seed,
       [](ChatAccount& a, const json&) { EXPECT_EQ(a.value("memories"), json::array()); }},
      {"learned fact", "I prefer morning appointments", nullptr, "memory", none,
       [](ChatAccount& a, const json&) {
         auto m = a.value("memories");
         ASSERT_EQ(m.size(), 1u);
         EXPECT_EQ(m[0]["content"], "I prefer morning appointments.");
         EXPECT_EQ(m[0]["shareWithCalls"], false);  // from expectedMemory
       }},
      {"contact add", "Add contact Ana Ruiz +1 415 555 0177", nullptr, "contact", seed,
       [](ChatAccount& a, const json&) {
         auto c = a.value("contacts");
         ASSERT_EQ(c.size(), 3u);
         // Index 2, after c1 and c2 from seed.
         EXPECT_EQ(c[2]["name"], "Ana Ruiz");
         // The message says nothing of an assistant, so this part of the rule is filled in when
         // the contact is made.
         EXPECT_EQ(c[2]["rule"]["assistant"], "Front desk");
       }},
      {"contact add with a taken number", "Add contact Max Roe +14155550142", nullptr, "contact",
       seed, nullptr, "A contact with this phone number already exists."},
      {"contact edit", "Change contact Maya Chen to +1 415 555 0188", nullptr, "contact", seed,
       [](ChatAccount& a, const json&) {
         // A contact's phone keeps the spacing it was typed with, while the business number above
         // is stored without spaces.
         EXPECT_EQ(a.value("contacts")[0]["phone"], "+1 415 555 0188");
       }},
      {"contact delete turns transfers off", "Delete contact Maya Chen", nullptr, "contact", seed,
       [](ChatAccount& a, const json&) {
         // With c1 gone, index 0 is c2, whose rule pointed at c1. It must fall back to Off and not
         // keep the id of a contact that no longer exists.
         auto c = a.value("contacts");
         ASSERT_EQ(c.size(), 1u);
         EXPECT_EQ(c[0]["rule"]["transfer"], "Off");
       }},
      {"recurring create", "Every Monday at 9 call the supplier to confirm delivery", nullptr,
       "recurring", none,
       [](ChatAccount& a, const json&) {
         auto r = a.value("recurring");
         ASSERT_EQ(r.size(), 1u);
         // The schedule is the leading part of the message, cut off before the thing to do.
         EXPECT_EQ(r[0]["schedule"], "Every Monday at 9");
         EXPECT_EQ(r[0]["agentId"], "a1");
       }},
      {"recurring change through the intent",
       "Move it to every Friday at 10",
       {{"agentId", "a1"}, {"intent", {{"type", "recurring"}, {"taskId", "r1"}}}},
       "recurring",
       seed,
       [](ChatAccount& a, const json&) {
         auto r = a.value("recurring");
         EXPECT_EQ(r[0]["schedule"], "Every Friday at 10");
         // Compared with a new copy of the seeded task, to show that moving the schedule leaves
         // the instructions alone.
         EXPECT_EQ(r[0]["instructions"], recurring_task("r1", "a1")["instructions"]);
       }},
      {"recurring delete", "Delete the task weekly supplier check", nullptr, "recurring", seed,
       [](ChatAccount& a, const json&) { EXPECT_EQ(a.value("recurring"), json::array()); }},
      {"phone call", "Call +1 415 555 0199 to confirm the order", nullptr, "phone-call",
       [](ChatAccount& a) { a.put("workspace", workspace({agent_with_number("+14155550100")})); },
       [](ChatAccount& a, const json&) {
         // The queued call is read from the store. The harness holds a single account in this
         // test, so the first row of users is the right one.
         auto calls = a.h.app().store().read([](store::Database& db) {
           auto users = db.prepare("SELECT id FROM users");
           users.step();
           return data::outgoing_calls(db, users.text(0), "a1");
         });
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0]["to"], "+14155550199");
         EXPECT_EQ(calls[0]["status"], "queued");
         // The purpose is taken from the words after "to" and made a sentence: "confirm the order"
         // becomes "Confirm the order."
         EXPECT_EQ(calls[0]["purpose"], "Confirm the order.");
       }},
      {"phone call without a business number", "Call +1 415 555 0199 to confirm the order", nullptr,
       "phone-call", none, nullptr, "business number"},
      {"call task", "Call three plumbers for quotes on a leaking tap", nullptr, "call-task",
       [](ChatAccount& a) { a.put("workspace", workspace({agent_with_number("+14155550100")})); },
       [](ChatAccount& a, const json& request) {
         // The same way to the account's id as in the phone call case, but for the groups of
         // calls.
         auto groups = a.h.app().store().read([](store::Database& db) {
           auto users = db.prepare("SELECT id FROM users");
           users.step();
           return data::task_groups(db, users.text(0), "a1");
         });
         ASSERT_EQ(groups.size(), 1u);
         EXPECT_EQ(groups[0]["status"], "queued");
         EXPECT_EQ(groups[0]["category"], "quotes");
         EXPECT_EQ(groups[0]["totalSteps"], 3);
         // The chat request carries the group's id as taskId, which ties the conversation to the
         // calls. This is why check is handed the request.
         EXPECT_EQ(groups[0]["id"], request["taskId"]);
       }},
  };
}

// Runs each case through the same path: seed the data, send the message, look at the one proposed
// job, approve it, then look at the result.
TEST(AgentJobs, ApprovingEachKindOfProposalAppliesItOrFailsWithItsReason) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    Harness h;
    ChatAccount a(h, "ann@example.com");
    c.setup(a);
    // The intent is left out altogether when the case has none, so the message text alone must
    // decide the kind of action.
    json extra = c.intent.is_null() ? json::object() : json{{"intent", c.intent}};
    auto request = a.ask("req-1", c.text, extra);
    // The request is completed once the proposal is made; the job itself still waits for the
    // decision.
    ASSERT_EQ(request["status"], "completed") << request;
    auto jobs = a.jobs();
    // On a mismatch the assistant's reply is printed, as it shows how the message was understood.
    ASSERT_EQ(jobs.size(), 1u) << request["output"];
    EXPECT_EQ(jobs[0]["payload"]["type"], c.type);
    EXPECT_EQ(jobs[0]["executionId"], "req-1");
    EXPECT_EQ(jobs[0]["status"], "awaiting_approval");

    json extra_decision = c.share.is_null() ? json::object() : json{{"shareWithCalls", c.share}};
    auto decided = a.decide(jobs[0]["id"], "approve", extra_decision);
    ASSERT_EQ(decided.status, 200) << decided.raw;
    EXPECT_EQ(decided.body["status"], "queued");
    // The approval answers "queued" although the outcome is expected on the very next read, so the
    // job is fetched again.
    auto after = a.jobs()[0];
    if (c.check) {
      ASSERT_EQ(after["status"], "completed") << after;
      EXPECT_FALSE(after.contains("error"));
      // The request is read again too, because the approval may have added to it.
      c.check(a, a.request("req-1"));
    } else {
      ASSERT_EQ(after["status"], "failed") << after;
      // The empty default turns a missing error into a failed expectation instead of an exception.
      EXPECT_NE(after.value("error", "").find(c.error), std::string::npos) << after;
    }
  }
}

TEST(AgentJobs, ARejectionChangesNothingAndADecisionIsMadeOnce) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  // Taken before the proposal, so the comparison below covers both the asking and the rejecting.
  auto before = a.value("workspace");
  a.ask("req-1", "Rename yourself to Ava");
  auto id = a.jobs()[0]["id"].get<std::string>();
  auto rejected = a.decide(id, "reject");
  ASSERT_EQ(rejected.status, 200) << rejected.raw;
  EXPECT_EQ(rejected.body["status"], "cancelled");
  EXPECT_EQ(a.value("workspace"), before);
  // Approving after a rejection is a conflict, and the next line shows that the job stays
  // cancelled.
  EXPECT_EQ(a.decide(id, "approve").status, 409);
  EXPECT_EQ(a.jobs()[0]["status"], "cancelled");
  EXPECT_EQ(a.decide("no-such-action", "approve").status, 404);
  // A decision that is neither word is refused as bad input, even though this job has already been
  // decided.
  EXPECT_EQ(a.decide(id, "maybe").status, 400);

  // Another account sees neither the action nor can decide it.
  ChatAccount bob(h, "bob@example.com");
  EXPECT_EQ(bob.jobs(), json::array());
  // The answer is 404, the same as for an id that does not exist, so it does not reveal that the
  // action is there.
  EXPECT_EQ(bob.decide(id, "approve").status, 404);
}

// A proposal counts only for the agent as it was when the proposal was made. An edit in between
// must win over a late approval.
TEST(AgentJobs, AnAgentChangeMadeStaleByAnEditFails) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  a.ask("req-1", "Rename yourself to Ava");
  // The subscriber renames the agent by hand before approving.
  a.put("workspace", workspace({agent("a1", "Reception")}));
  // The answer is not looked at here, since the failure shows up in the job and not in the reply
  // to the decision.
  a.decide(a.jobs()[0]["id"], "approve");
  auto job = a.jobs()[0];
  EXPECT_EQ(job["status"], "failed");
  EXPECT_NE(job.value("error", "").find("changed"), std::string::npos);
  // The name set by hand is still there, so the failed job has written nothing.
  EXPECT_EQ(a.value("workspace")["agents"][0]["name"], "Reception");
}

}  // namespace
}  // namespace qb::test
