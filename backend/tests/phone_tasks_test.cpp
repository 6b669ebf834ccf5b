// Task groups on the phone simulator: one call at a time, item statuses and retries, quotes
// from the local directory's businesses, group actions and step-in; follow-up tasks and their
// actions; approved single calls.

#include <gtest/gtest.h>

#include "data/call_requests.hpp"
#include "phone_support.hpp"
#include "sim/phone/task_plan.hpp"

namespace qb::test {
namespace {

// Statuses in which an item is settled. The others seen here, queued, calling, waiting-hold and
// retry-scheduled, are left out, since an item in one of them still has something to come.
const std::set<std::string> kTerminal = {"completed", "voicemail-left", "missed", "failed",
                                         "cancelled"};

json targets(int n) {
  json out = json::array();
  for (int i = 0; i < n; ++i)
    out.push_back(
        {{"name", "Business " + std::to_string(i)}, {"phone", "+1415555017" + std::to_string(i)}});
  return out;
}

// Stores a queued group as an approved call task leaves it; answers its id.
std::string add_group(Harness& h, const std::string& token, const std::string& id, int n,
                      const std::string& retry,
                      const std::string& goal = "Get quotes for a leaking tap") {
  auto user = h.get("/app/bootstrap", token).body["user"]["id"].get<std::string>();
  json payload = {{"title", "Tap quotes"},
                  {"goal", goal},
                  {"businessNumber", "+14155550123"},
                  {"targets", targets(n)},
                  {"retryPolicy", retry}};
  // The payload goes straight into the store, past the assistant's proposal and its approval. The
  // time comes from the test's clock, which the simulator is moved on with too.
  return h.app().store().write([&](store::Database& db) {
    return data::create_task_group(db, user, "a1", id, payload, h.clock().now_ms());
  });
}

json group_of(PhoneAccount& a, const std::string& id) {
  // Kept in a variable because the loop below refers to a part of it; looping over
  // a.tasks()["taskGroups"] directly could leave a reference into a destroyed temporary. The
  // function answers null for a group that is not listed, which the delete test relies on.
  auto body = a.tasks();
  for (const auto& g : body["taskGroups"])
    if (g["id"] == id) return g;
  return nullptr;
}

TEST(PhoneTasks, AGroupCallsOneTargetAtATimeUntilEveryItemIsSettled) {
  Harness h;
  PhoneAccount a(h, "tasks@example.com");
  auto id = add_group(h, a.token, "g1", 6, "retry-once");
  std::map<std::string, std::vector<std::string>> seen;  // item -> statuses in order
  json g = group_of(a, id);
  EXPECT_EQ(g["status"], "queued");
  // Notes the first status before the clock moves; without it the trail could start at calling and
  // the check for queued at the front would fail.
  for (const auto& item : g["items"]) seen[item["id"]].push_back(item["status"]);
  // 2400 steps of 500 ms allow 20 minutes of simulated time. The steps are short because a status
  // that comes and goes between two reads is not recorded in the trail.
  for (int step = 0; step < 2400; ++step) {
    a.run_for(500, 500);
    g = group_of(a, id);
    int active = 0;
    for (const auto& item : g["items"]) {
      auto& trail = seen[item["id"]];
      auto status = item["status"].get<std::string>();
      if (trail.empty() || trail.back() != status) trail.push_back(status);
      if (status == "calling" || status == "waiting-hold") {
        // An item has a sessionId just while its call is live. The step-in test uses this to find
        // the call under way.
        ++active;
        EXPECT_TRUE(item.contains("sessionId")) << item;
      } else {
        EXPECT_FALSE(item.contains("sessionId")) << item;
      }
    }
    ASSERT_LE(active, 1) << g;  // one call at a time
    if (g["status"] != "running" && g["status"] != "queued") break;
  }
  EXPECT_TRUE(g["status"] == "completed" || g["status"] == "awaiting-followup" ||
              g["status"] == "failed")
      << g;
  EXPECT_EQ(g["totalSteps"], 6);
  for (const auto& item : g["items"]) {
    SCOPED_TRACE(item.dump());
    auto status = item["status"].get<std::string>();
    EXPECT_TRUE(kTerminal.count(status));
    const auto& trail = seen[item["id"]];
    EXPECT_EQ(trail.front(), "queued");
    // A retry comes after a missed or failed first call, and a retried call always connects.
    auto retry = std::find(trail.begin(), trail.end(), "retry-scheduled");
    if (retry != trail.end()) {
      // Searches from the scheduled retry onwards, since the first attempt may have left a calling
      // of its own earlier in the trail.
      EXPECT_NE(std::find(retry, trail.end(), "calling"), trail.end());
      EXPECT_NE(status, "missed");
    }
    if (status == "completed" && item.contains("priceQuote")) {
      EXPECT_EQ(item["priceQuote"].get<std::string>().front(), '$');
      EXPECT_TRUE(sim::phone::parse_iso_time(item["availability"].get<std::string>()));
    }
  }
  // Every call of the group is in the call log with the task's title.
  auto calls = h.get("/app/telephony/calls?agentId=a1&q=", a.token).body["calls"];
  ASSERT_GE(calls.size(), 6u);
  for (const auto& c : calls) {
    EXPECT_EQ(c["taskTitle"], "Tap quotes");
    EXPECT_EQ(c["direction"], "outgoing");
    EXPECT_TRUE(c.contains("endedAt"));
  }
}

TEST(PhoneTasks, PlansAreStableAndRetriesAlwaysReachSomeone) {
  int answered = 0, missed = 0;
  // The third argument counts the attempts: 0 is the first call and 1 the retry. The same
  // arguments give the same plan, so the totals are fixed for these 399 seeds and the limits after
  // the loop cannot fail by chance.
  for (std::uint64_t seed = 1; seed < 400; ++seed) {
    auto first = sim::phone::plan_task_call(seed * 7919, "quotes", 0, test::kStart);
    auto again = sim::phone::plan_task_call(seed * 7919, "quotes", 0, test::kStart);
    EXPECT_EQ(first.pickup, again.pickup);
    EXPECT_EQ(first.price, again.price);
    (first.pickup == sim::phone::TaskCallPlan::Pickup::Answer ? answered : missed)++;
    EXPECT_EQ(sim::phone::plan_task_call(seed * 7919, "quotes", 1, test::kStart).pickup,
              sim::phone::TaskCallPlan::Pickup::Answer);
    EXPECT_TRUE(sim::phone::plan_task_call(seed, "appointment", 0, test::kStart).price.empty());
  }
  EXPECT_GT(answered, 200);
  EXPECT_GT(missed, 40);
}

TEST(PhoneTasks, PauseResumeCancelDeleteAndRetry) {
  Harness h;
  PhoneAccount a(h, "actions@example.com");
  auto id = add_group(h, a.token, "g2", 4, "none");
  auto act = [&](const std::string& action, json extra = json::object()) {
    json body = {{"kind", "group"}, {"id", id}, {"action", action}};
    body.update(extra);
    return h.post("/app/telephony/tasks", body, a.token);
  };
  // A queued group still has calls to make, so deleting it is refused; the same action succeeds
  // after the cancel below.
  EXPECT_EQ(act("delete").status, 409);  // still to run
  a.run_for(1000);
  EXPECT_EQ(group_of(a, id)["status"], "running");
  EXPECT_EQ(act("pause").status, 200);
  EXPECT_EQ(act("pause").status, 409);
  // The call under way finishes; no other starts while paused.
  a.run_for(180000, 1000);
  auto g = group_of(a, id);
  EXPECT_EQ(g["status"], "paused");
  int settled = 0;
  // Adds 1 for each item that has left the queue. Three minutes would be time for further calls,
  // but the pause lets just the one under way finish, and with the policy none it is not tried
  // again.
  for (const auto& item : g["items"]) settled += item["status"] != "queued";
  EXPECT_EQ(settled, 1) << g;
  EXPECT_EQ(act("resume").status, 200);
  a.run_for(2000);
  EXPECT_EQ(group_of(a, id)["status"], "running");
  // Cancelling takes effect at once: no clock step follows, yet the items are settled and the one
  // whose call was live has lost its sessionId.
  EXPECT_EQ(act("cancel").status, 200);
  g = group_of(a, id);
  EXPECT_EQ(g["status"], "cancelled");
  for (const auto& item : g["items"]) {
    EXPECT_TRUE(kTerminal.count(item["status"].get<std::string>())) << item;
    EXPECT_FALSE(item.contains("sessionId"));
  }
  auto first = g["items"][0];
  EXPECT_EQ(act("retry-item", {{"itemId", first["id"]}}).status, 409);  // cancelled
  EXPECT_EQ(act("resume").status, 409);
  EXPECT_EQ(act("delete").status, 200);
  EXPECT_TRUE(group_of(a, id).is_null());
  EXPECT_EQ(act("pause").status, 404);
  // The action fly is unknown, but the answer is still 404 and not 400: the group has been
  // deleted, and that decides the answer first.
  EXPECT_EQ(act("fly").status, 404);
}

TEST(PhoneTasks, AFinishedGroupRetriesOneItemAndStepInReachesTheLiveCall) {
  Harness h;
  PhoneAccount a(h, "retry@example.com");
  auto id = add_group(h, a.token, "g3", 2, "none");
  auto act = [&](const std::string& action, json extra = json::object()) {
    json body = {{"kind", "group"}, {"id", id}, {"action", action}};
    body.update(extra);
    return h.post("/app/telephony/tasks", body, a.token);
  };
  EXPECT_EQ(act("step-in-hold").status, 409);  // nothing to step into yet
  a.run_for(5000);
  auto g = group_of(a, id);
  json active;
  for (const auto& item : g["items"])
    if (item.contains("sessionId")) active = item;
  ASSERT_FALSE(active.is_null()) << g;
  auto call = a.call(active["sessionId"]);
  EXPECT_EQ(call["taskTitle"], "Tap quotes");
  // Hanging up through the group ends that call; the item settles and the next one starts.
  EXPECT_EQ(act("step-in-hang-up").status, 200);
  EXPECT_TRUE(a.call(active["sessionId"]).contains("endedAt"));
  for (int i = 0; i < 600 && group_of(a, id)["status"] == "running"; ++i) a.run_for(1000, 1000);
  g = group_of(a, id);
  ASSERT_NE(g["status"], "running");
  // The item hung up on ends in a status that allows a retry. The other item may end in such a
  // status too, in which case the later of the two is taken; either will do.
  json retryable;
  for (const auto& item : g["items"]) {
    auto s = item["status"].get<std::string>();
    if (s == "missed" || s == "failed" || s == "voicemail-left") retryable = item;
  }
  ASSERT_FALSE(retryable.is_null()) << g;  // the call we hung up on
  auto other = g["items"][0]["id"] == retryable["id"] ? g["items"][1] : g["items"][0];
  if (other["status"] == "completed") {
    EXPECT_EQ(act("retry-item", {{"itemId", other["id"]}}).status, 409);
  }
  EXPECT_EQ(act("retry-item", {{"itemId", retryable["id"]}}).status, 200);
  // Read before the clock moves: the finished group is running again and the item is back in the
  // queue. Two seconds later its call is under way.
  auto after = group_of(a, id);
  EXPECT_EQ(after["status"], "running");
  for (const auto& item : after["items"]) {
    if (item["id"] == retryable["id"]) {
      EXPECT_EQ(item["status"], "queued");
    }
  }
  a.run_for(2000);
  for (const auto& item : group_of(a, id)["items"]) {
    if (item["id"] == retryable["id"]) {
      EXPECT_EQ(item["status"], "calling");
    }
  }
}

TEST(PhoneTasks, FollowUpActionsCarryTheirVersionAndPlaceCallbacks) {
  Harness h;
  PhoneAccount a(h, "followups@example.com");
  auto booking = a.dev_call("booking");
  auto quote = a.dev_call("quote");
  a.run_until_ended(booking);
  a.run_until_ended(quote);
  auto find = [&](const std::string& category) {
    auto body = a.tasks();
    for (const auto& t : body["tasks"])
      if (t["category"] == category) return t;
    return json();
  };
  auto approval = find("booking-approval");
  ASSERT_FALSE(approval.is_null());
  EXPECT_TRUE(approval.contains("desiredAt"));
  auto act = [&](const json& task, const std::string& action, json version) {
    return h.post("/app/telephony/tasks",
                  {{"id", task["id"]}, {"version", version}, {"action", action}}, a.token);
  };
  // One version ahead is refused just as an old one is: the number must equal the stored version.
  auto stale = act(approval, "approve-booking", approval["version"].get<int>() + 1);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body["code"], "VERSION_CONFLICT");
  // The version is right here, but check-booking belongs to the review that follows, not to the
  // approval, so the request is refused as 400.
  EXPECT_EQ(act(approval, "check-booking", approval["version"]).status, 400);
  EXPECT_EQ(act(approval, "approve-booking", approval["version"]).status, 200);
  EXPECT_EQ(act(approval, "approve-booking", approval["version"]).status, 409);
  auto approved = find("booking-approval");
  EXPECT_EQ(approved["status"], "completed");
  EXPECT_NE(approved["version"], approval["version"]);
  auto review = find("booking-review");
  ASSERT_FALSE(review.is_null());
  EXPECT_EQ(review["status"], "open");
  EXPECT_EQ(act(review, "check-booking", review["version"]).status, 200);

  auto callback = find("callback");
  ASSERT_FALSE(callback.is_null());
  EXPECT_FALSE(callback.contains("callbackCallId"));
  EXPECT_EQ(act(callback, "call-customer", callback["version"]).status, 200);
  auto calling = find("callback");
  ASSERT_TRUE(calling.contains("callbackCallId"));
  // Placing the callback does not close the task. callbackStatus tells how the call went, while
  // status stays open until the complete action.
  EXPECT_EQ(calling["status"], "open");
  EXPECT_EQ(act(calling, "call-customer", calling["version"]).status, 400);  // already placed
  auto placed = a.call(calling["callbackCallId"]);
  EXPECT_EQ(placed["direction"], "outgoing");
  EXPECT_EQ(placed["externalNumber"], callback["externalNumber"]);
  a.run_until_ended(calling["callbackCallId"]);
  EXPECT_EQ(find("callback")["callbackStatus"], "completed");
  // Uses the version read before the callback ended, and it is accepted, so the end of the call
  // does not change the task's version.
  EXPECT_EQ(act(calling, "complete", calling["version"]).status, 200);
  EXPECT_EQ(find("callback")["status"], "completed");

  // The call links to what it left behind: the approval, then the review it led to.
  auto call = a.call(booking);
  ASSERT_EQ(call["actions"].size(), 2u);
  EXPECT_EQ(call["actions"][0]["kind"], "approval");
  EXPECT_EQ(call["actions"][0]["reference"], approval["id"]);
  EXPECT_EQ(call["actions"][1]["kind"], "follow-up");
  EXPECT_EQ(call["actions"][1]["reference"], review["id"]);
  for (const auto& action : call["actions"]) EXPECT_EQ(action["status"], "completed");
}

TEST(PhoneTasks, AnApprovedPhoneCallIsPlacedAndAnApprovedCallTaskRuns) {
  Harness h;
  PhoneAccount a(h, "approved@example.com");
  // Takes a request the whole way: the assistant turns the text into a proposed job, the job is
  // found by its executionId, which is the id given here, and approving it lets the simulator act.
  auto ask = [&](const std::string& id, const std::string& text) {
    a.ask(id, text);
    for (const auto& job : a.jobs())
      if (job["executionId"] == id) {
        EXPECT_EQ(a.decide(job["id"], "approve").status, 200);
        return job;
      }
    // Marks the test as failed without leaving the lambda, which still has to return a value; the
    // fatal ASSERT macros cannot be used in a function that returns one.
    ADD_FAILURE() << "no proposal for " << text;
    return json();
  };
  ask("r1", "Call +1 415 555 0199 to confirm the order");
  ask("r2", "Call three plumbers for quotes on a leaking tap");
  a.run_for(3000);
  auto calls = h.get("/app/telephony/calls?agentId=a1&q=", a.token).body["calls"];
  // One call is the single one asked for, the other the first of the group. The group's other
  // businesses wait their turn, since it makes one call at a time.
  ASSERT_EQ(calls.size(), 2u) << calls;
  std::set<std::string> numbers;
  for (const auto& c : calls) {
    EXPECT_EQ(c["direction"], "outgoing");
    numbers.insert(c["externalNumber"]);
  }
  EXPECT_TRUE(numbers.count("+14155550199"));
  auto groups = a.tasks()["taskGroups"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["status"], "running");
  EXPECT_EQ(groups[0]["category"], "quotes");
  // The businesses come from the local directory.
  EXPECT_EQ(groups[0]["items"][0]["contactName"], "Harbor Pipe & Drain");
}

}  // namespace
}  // namespace qb::test
