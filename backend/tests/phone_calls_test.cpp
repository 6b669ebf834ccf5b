// Simulated calls through the service's endpoints with a clock the test moves: the record of
// a call while it runs and after it ends, the call log's search and paging, call controls, live
// audio tickets and the follow-ups a call leaves.

#include <gtest/gtest.h>

#include "phone_support.hpp"
#include "sim/phone/call_log.hpp"

namespace qb::test {
namespace {

// Reads one call's record at three moments, just placed, 8 seconds in and ended, and checks which
// fields have appeared by then. The times are absent until they happen, not null or zero, which is
// why the checks use contains.
TEST(PhoneCalls, AnIncomingCallRunsFromConnectingToCompletedWithTranscriptRecordingAndFollowUp) {
  Harness h;
  PhoneAccount a(h, "calls@example.com");
  auto id = a.dev_call("booking");
  auto c = a.call(id);
  EXPECT_EQ(c["status"], "connecting");
  EXPECT_EQ(c["direction"], "incoming");
  EXPECT_EQ(c["agentName"], "Riley");
  EXPECT_FALSE(c.contains("connectedAt"));
  EXPECT_FALSE(c["hasTranscript"]);

  a.run_for(8000);
  c = a.call(id);
  EXPECT_EQ(c["status"], "in-progress");
  EXPECT_TRUE(c.contains("connectedAt"));
  EXPECT_FALSE(c.contains("endedAt"));
  EXPECT_TRUE(c["hasTranscript"]);
  EXPECT_FALSE(c["hasSummary"]);
  auto live = h.get("/app/telephony/calls/" + id + "/transcript", a.token).body;
  EXPECT_EQ(live["summary"], "");
  // The transcript so far: the agent greeted with the business named in its instructions.
  EXPECT_NE(live["text"].get<std::string>().find("Thanks for calling Bluebird Bakery"),
            std::string::npos);
  EXPECT_EQ(live["text"].get<std::string>().find("Goodbye"), std::string::npos);

  // run_until_ended looks at the record once per simulated second and gives up after ten minutes
  // with whatever it last read, so the status check below is what catches a call that never ends.
  c = a.run_until_ended(id);
  EXPECT_EQ(c["status"], "completed");
  EXPECT_GT(c["connectedSeconds"].get<double>(), 10);
  EXPECT_TRUE(c["hasRecording"]);
  EXPECT_TRUE(c["hasSummary"]);
  auto done = h.get("/app/telephony/calls/" + id + "/transcript", a.token).body;
  EXPECT_NE(done["text"].get<std::string>().find("Goodbye"), std::string::npos);
  EXPECT_NE(done["summary"].get<std::string>().find("Tuesday"), std::string::npos);

  // The booking waits for approval: an action of the call and a follow-up of the agent.
  ASSERT_EQ(c["actions"].size(), 1u);
  EXPECT_EQ(c["actions"][0]["kind"], "approval");
  auto tasks = a.tasks()["tasks"];
  ASSERT_EQ(tasks.size(), 1u);
  // An action points at its follow-up through reference, which holds the task's id, so the call
  // and the task list can be joined on it.
  EXPECT_EQ(tasks[0]["id"], c["actions"][0]["reference"]);
  EXPECT_EQ(tasks[0]["category"], "booking-approval");
  EXPECT_EQ(tasks[0]["status"], "open");

  auto rec = h.get("/app/telephony/calls/" + id + "/recording", a.token);
  EXPECT_EQ(rec.status, 200);
  EXPECT_EQ(rec.header("Content-Type"), "audio/wav");
  // The size check below takes 44 bytes for the WAV header and 16000 bytes for a second of sound.
  // It lets the audio run from 0.5 seconds shorter to 4.5 seconds longer than connectedSeconds: a
  // call with 20 connected seconds may have 312000 to 392000 bytes of samples.
  EXPECT_EQ(rec.raw.substr(0, 4), "RIFF");
  // 8000 samples of 16 bits per second, for the whole call.
  EXPECT_NEAR(static_cast<double>(rec.raw.size() - 44) / 16000,
              c["connectedSeconds"].get<double>() + 2, 2.5);
}

// Another account's call is answered like one that does not exist: 404 on its own paths and an
// empty call log. A request without a token gets 401 instead, an unknown scenario 400 and an
// unknown agent 404.
TEST(PhoneCalls, RefusesUnknownScenariosAgentsAndOtherAccountsCalls) {
  Harness h;
  PhoneAccount a(h, "owner@example.com");
  PhoneAccount b(h, "other@example.com");
  EXPECT_EQ(h.post("/dev/calls", {{"agentId", "a1"}, {"scenario", "karaoke"}}, a.token).status,
            400);
  EXPECT_EQ(h.post("/dev/calls", {{"agentId", "zz"}, {"scenario", "spam"}}, a.token).status, 404);
  auto id = a.dev_call("spam");
  EXPECT_EQ(h.get("/app/telephony/calls/" + id + "/transcript", b.token).status, 404);
  EXPECT_EQ(h.post("/app/telephony/calls/" + id + "/listen", json::object(), b.token).status, 404);
  EXPECT_TRUE(h.get("/app/telephony/calls?agentId=&q=", b.token).body["calls"].empty());
  EXPECT_EQ(h.get("/app/telephony/calls?agentId=&q=").status, 401);
  // Without development mode the answer here is 404 and not 401, although the request carries no
  // token.
  EXPECT_EQ(Harness(false).post("/dev/calls", {{"agentId", "a1"}, {"scenario", "spam"}}).status,
            404);
}

// A fixture of stored calls for search and paging.
sim::phone::CallRecord stored(const std::string& user, const std::string& id, std::int64_t at,
                              const std::string& name, const std::string& number,
                              const std::string& summary, const std::string& transcript) {
  sim::phone::CallRecord c;
  c.id = id;
  c.user_id = user;
  c.agent_id = "a1";
  c.agent_name = "Riley";
  c.contact_name = name;
  c.external_number = number;
  c.started_at = at;
  c.ended_at = at + 60000;
  c.status = "completed";
  c.scenario = "message";
  c.summary = summary;
  c.transcript = transcript;
  return c;
}

// Stored records belong to a user id, but the tests hold only a session token. The bootstrap
// answer gives the id behind the token.
std::string user_of(Harness& h, const std::string& token) {
  return h.get("/app/bootstrap", token).body["user"]["id"].get<std::string>();
}

std::vector<std::string> ids(const json& page) {
  std::vector<std::string> out;
  for (const auto& c : page["calls"]) out.push_back(c["id"]);
  return out;
}

// The records go straight into the store and are searched through the endpoint. Their start times
// are 1 ms apart, so newest first means c3, c2, c1.
TEST(PhoneCalls, SearchIgnoresCaseAndAccentsAndMatchesWordPrefixes) {
  Harness h;
  PhoneAccount a(h, "search@example.com");
  auto user = user_of(h, a.token);
  h.app().store().write([&](store::Database& db) {
    std::vector<sim::phone::CallRecord> calls = {
        stored(user, "c1", kStart + 1, "Tomás Álvarez", "+13125550178",
               "Asked about the Café order.", "Caller: hola"),
        stored(user, "c2", kStart + 2, "Chloé Martin", "+442079460123", "Wedding cake quote.",
               "Caller: a three-tier cake"),
        stored(user, "c3", kStart + 3, "Dana Whitfield", "+13125550142", "Left a message.",
               "Caller: the delivery moved to Monday"),
    };
    for (auto& c : calls) sim::phone::insert_call(db, c);
  });
  // Traced through the stored calls: "deliv mon" finds c3 because delivery and Monday both stand
  // in its transcript; "+1 312" finds c3 and c1, whose numbers start with +1312, but not c2 with
  // +44; "0178" matches the end of c1's number.
  struct Case {
    const char* q;
    std::vector<std::string> expected;  // newest first
  } cases[] = {
      {"tomas", {"c1"}},    // accent folded in the stored name
      {"ÁLVAREZ", {"c1"}},  // and in the query, whatever the case
      {"chloe", {"c2"}},
      {"cafe ORDER", {"c1"}},  // every word must match, in any column
      {"wed", {"c2"}},         // prefixes
      {"deliv mon", {"c3"}},
      {"5550142", {"c3"}},  // numbers by their last digits
      {"+1 312", {"c3", "c1"}},
      {"0178", {"c1"}},
      {"cake", {"c2"}},
      {"nobody", {}},
      {"\"*()-", {"c3", "c2", "c1"}},  // nothing searchable: every call
      {"", {"c3", "c2", "c1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    auto a1 = h.get("/app/telephony/calls?agentId=a1&q=" + text::url_encode(c.q), a.token);
    ASSERT_EQ(a1.status, 200) << a1.raw;
    EXPECT_EQ(ids(a1.body), c.expected);
  }
  // Another account's search finds none of them.
  PhoneAccount b(h, "stranger@example.com");
  EXPECT_TRUE(ids(h.get("/app/telephony/calls?agentId=&q=tomas", b.token).body).empty());
}

TEST(PhoneCalls, PagesRunNewestFirstWithoutGapsOrRepeats) {
  Harness h;
  PhoneAccount a(h, "pages@example.com");
  auto user = user_of(h, a.token);
  h.app().store().write([&](store::Database& db) {
    // i / 2 gives calls 58 and 59 the same start, kStart + 29000. The ids in a pair differ only in
    // the last digit, so a descending tie break puts call59 before call58 and the whole list runs
    // from 59 down to 0.
    for (int i = 0; i < 60; ++i) {
      // Pairs share a start time, so the order must break ties too.
      auto c = stored(user, "call" + std::to_string(i), kStart + (i / 2) * 1000, "Caller",
                      "+13125550100", i % 3 == 0 ? "About a quote." : "About an order.", "");
      sim::phone::insert_call(db, c);
    }
  });
  // Follows the next cursor from page to page and collects the ids in the order served. A repeated
  // call makes the list too long, and a skipped one makes it too short.
  auto walk = [&](const std::string& q) {
    std::vector<std::string> seen;
    std::string before;
    // 60 calls at no more than 25 a page take at least three pages. The limit of ten ends the walk
    // if next never becomes null, so a broken cursor shows as a wrong count and not as an endless
    // loop.
    for (int page = 0; page < 10; ++page) {
      auto target = "/app/telephony/calls?agentId=a1&q=" + q +
                    (before.empty() ? "" : "&before=" + text::url_encode(before));
      auto body = h.get(target, a.token).body;
      EXPECT_LE(body["calls"].size(), 25u);
      for (const auto& id : ids(body)) seen.push_back(id);
      if (body["next"].is_null()) break;
      before = body["next"];
    }
    return seen;
  };
  auto all = walk("");
  ASSERT_EQ(all.size(), 60u);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(all[static_cast<std::size_t>(i)], "call" + std::to_string(59 - i));
  EXPECT_EQ(walk("quote").size(), 20u);
  // A cursor that is not one of ours reads as the first page.
  auto junk = h.get("/app/telephony/calls?agentId=a1&q=&before=nonsense", a.token).body;
  EXPECT_EQ(ids(junk).front(), "call59");
}

// One call goes through its controls in order, and the later steps rely on the state left by the
// earlier ones. A control that does not fit the state comes back as ok false with the outcome
// unavailable in the body.
TEST(PhoneCalls, ControlsChangeTheRunningCallAndEndedCallsAreUnavailable) {
  Harness h;
  PhoneAccount a(h, "controls@example.com");
  auto id = a.dev_call("complaint");
  auto early = a.control(id, "hold");
  EXPECT_FALSE(early["ok"]);
  EXPECT_EQ(early["outcome"], "unavailable");
  a.run_for(6000);

  auto hold = a.control(id, "hold");
  EXPECT_TRUE(hold["ok"]) << hold;
  EXPECT_EQ(a.call(id)["holdState"], "on-hold");
  EXPECT_EQ(a.control(id, "hold")["outcome"], "unavailable");
  // On hold the call does not end by itself.
  a.run_for(120000, 1000);
  auto held = a.call(id);
  EXPECT_FALSE(held.contains("endedAt"));
  EXPECT_EQ(held["status"], "in-progress");

  EXPECT_TRUE(a.control(id, "resume")["ok"]);
  EXPECT_FALSE(a.call(id).contains("holdState"));
  EXPECT_TRUE(a.control(id, "send-dtmf", "1")["ok"]);
  // Digits are checked as a whole. The 1 at the front of this input is not sent, so the history
  // below holds just the one accepted key press.
  EXPECT_FALSE(a.control(id, "send-dtmf", "1; DROP")["ok"]);
  EXPECT_EQ(a.call(id)["dtmfHistory"], json::array({"1"}));

  auto join = a.control(id, "join");
  EXPECT_TRUE(join["ok"]);
  // Joining has two stages: the control answers at once that the handoff number is being dialed,
  // and the team member is on the call some seconds later, which the 8 seconds below allow for.
  EXPECT_EQ(join["outcome"], "dialing");
  EXPECT_EQ(a.call(id)["handoffNumber"], "+14155550100");
  a.run_for(8000);
  auto text =
      h.get("/app/telephony/calls/" + id + "/transcript", a.token).body["text"].get<std::string>();
  EXPECT_NE(text.find("Thank you for holding."), std::string::npos);
  EXPECT_NE(text.find("Pressed 1 on the keypad."), std::string::npos);
  EXPECT_NE(text.find("a team member joined the call"), std::string::npos);
  EXPECT_EQ(a.control(id, "take-over")["outcome"], "unavailable");  // someone already did

  auto hang = a.control(id, "hang-up");
  EXPECT_TRUE(hang["ok"]);
  // No clock step lies between the hang-up and this read, so the call must be ended by the time
  // the control answers.
  auto ended = a.call(id);
  EXPECT_EQ(ended["status"], "completed");
  EXPECT_TRUE(ended.contains("endedAt"));
  for (const char* action : {"hold", "resume", "take-over", "join", "hang-up"}) {
    auto r = a.control(id, action);
    EXPECT_FALSE(r["ok"]) << action;
    EXPECT_EQ(r["outcome"], "unavailable") << action;
  }
  // An action name the service does not know is an error of the request, 400, even though this
  // call has ended and would make a known action unavailable.
  EXPECT_EQ(
      h.post("/app/telephony/calls", {{"sessionId", id}, {"action", "dance"}}, a.token).status,
      400);
  EXPECT_EQ(h.post("/app/telephony/calls/" + id + "/listen", json::object(), a.token).status, 409);
}

// Join dials the agent's handoff number, so an agent set up without one gets a refusal with a
// message. Take-over does not need the number and works on the same call.
TEST(PhoneCalls, JoinWithoutAHandoffNumberIsUnavailable) {
  Harness h;
  PhoneAccount a(h, "nohandoff@example.com", phone_agent(""));
  auto id = a.dev_call("order");
  a.run_for(5000);
  auto r = a.control(id, "join");
  EXPECT_FALSE(r["ok"]);
  EXPECT_EQ(r["outcome"], "unavailable");
  EXPECT_FALSE(r["message"].get<std::string>().empty());
  EXPECT_TRUE(a.control(id, "take-over")["ok"]);
}

// Two calls become urgent in different ways: urgent-leak through its scenario, the order through
// the urgent flag given when it is placed. The ordinary message call runs beside them and must
// stay off the list.
TEST(PhoneCalls, UrgentAlertsListOnlyLiveUrgentCalls) {
  Harness h;
  PhoneAccount a(h, "urgent@example.com");
  auto calm = a.dev_call("message");
  auto leak = a.dev_call("urgent-leak");
  auto pressing = a.dev_call("order", true);
  auto alerts = [&] {
    std::set<std::string> out;
    auto body = h.get("/app/telephony/calls?urgent=live", a.token).body;
    for (const auto& al : body["alerts"]) out.insert(al["id"]);
    return out;
  };
  EXPECT_TRUE(alerts().empty());  // raised once the assistant hears it
  a.run_for(30000);
  EXPECT_EQ(alerts(), (std::set<std::string>{leak, pressing}));
  auto first = h.get("/app/telephony/calls?urgent=live", a.token).body["alerts"][0];
  EXPECT_FALSE(first["alertReason"].get<std::string>().empty());
  EXPECT_EQ(first["agentId"], "a1");
  EXPECT_TRUE(a.call(leak)["urgentFlagged"]);
  EXPECT_FALSE(a.call(calm)["urgentFlagged"]);
  a.control(leak, "hang-up");
  EXPECT_EQ(alerts(), (std::set<std::string>{pressing}));
}

TEST(PhoneCalls, ListenTicketsAreSingleUseShortLivedAndBoundToTheirCall) {
  Harness h;
  PhoneAccount a(h, "tickets@example.com");
  auto one = a.dev_call("order");
  auto two = a.dev_call("quote");
  a.run_for(4000);
  auto ticket_of = [&](const std::string& id, const std::string& query = "") {
    auto r = h.post("/app/telephony/calls/" + id + "/listen" + query, json::object(), a.token);
    EXPECT_EQ(r.status, 200) << r.raw;
    auto path = r.body["path"].get<std::string>();
    EXPECT_EQ(path.rfind("/api/call-audio/" + id + "?ticket=", 0), 0u) << path;
    return Harness::query_value(path, "ticket");
  };
  auto& sim = h.app().phone();
  auto t = ticket_of(one);
  EXPECT_FALSE(sim.redeem(t, two));  // another call's ticket, and now spent
  EXPECT_FALSE(sim.redeem(t, one));
  // The mode is asked for when the ticket is made and comes back on redeeming as listener->join,
  // so it travels with the ticket and not with the redeeming request.
  auto fresh = ticket_of(one, "?mode=join");
  auto listener = sim.redeem(fresh, one);
  ASSERT_TRUE(listener);
  EXPECT_TRUE(listener->join);
  EXPECT_FALSE(sim.redeem(fresh, one));  // reused
  auto late = ticket_of(two);
  // Moves the clock alone, without the simulator step that run_for adds. The ticket was issued
  // just before, so its age of 31 seconds is what makes redeem refuse it.
  h.clock().advance_ms(31000);
  EXPECT_FALSE(sim.redeem(late, two));  // expired
  EXPECT_FALSE(sim.redeem("made-up", two));
}

TEST(PhoneCalls, TheTestPhoneSaysItIsLocalAndCallsOnlyForItsSignedInUser) {
  Harness bare(false);  // served without --dev too
  auto page = bare.get("/test-phone");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.raw.find("exists only on this computer"), std::string::npos);
  auto csp = page.header("Content-Security-Policy").value_or("");
  // Cuts the script-src directive out of the header up to its semicolon. Comparing all of it, not
  // searching for 'self', makes the check fail when a further source is added.
  auto script = csp.substr(csp.find("script-src"));
  EXPECT_EQ(script.substr(0, script.find(';')), "script-src 'self'");  // no inline script
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(bare.get("/test-phone.js").status, 200);

  Harness h;
  EXPECT_EQ(h.post("/app/telephony/test-calls", {{"agentId", "a1"}, {"scenario", "order"}}).status,
            401);
  PhoneAccount a(h, "phone-page@example.com");
  auto catalog = h.get("/app/telephony/test-calls", a.token).body["scenarios"];
  EXPECT_EQ(catalog.size(), 8u);
  auto placed = h.post("/app/telephony/test-calls",
                       {{"agentId", "a1"}, {"scenario", "order"}, {"urgent", true}}, a.token);
  ASSERT_EQ(placed.status, 200) << placed.raw;
  auto c = a.call(placed.body["id"]);
  EXPECT_EQ(c["status"], "connecting");
  EXPECT_EQ(c["agentId"], "a1");
}

TEST(PhoneCalls, TheDevelopmentClockRunsCallsFaster) {
  Harness h;
  PhoneAccount a(h, "clock@example.com");
  EXPECT_EQ(h.post("/dev/clock", {{"speed", 0}}).status, 400);
  EXPECT_EQ(h.post("/dev/clock", {{"speed", "fast"}}).status, 400);
  auto slow = a.dev_call("wrong-number");
  a.run_for(4000);
  EXPECT_EQ(a.call(slow)["status"], "in-progress");
  // The call was placed at normal speed and is already running when the speed changes. The 1500 ms
  // below then count as 1.5 × 20 = 30 seconds of call time, which is enough to end it.
  auto set = h.post("/dev/clock", {{"speed", 20}});
  EXPECT_EQ(set.body["speed"], 20);
  // Ten seconds of call time pass in half a second of clock time, for running calls too.
  a.run_for(1500);
  auto c = a.call(slow);
  EXPECT_EQ(c["status"], "completed");
  EXPECT_GT(c["connectedSeconds"].get<double>(), 8);
  // A body without speed changes nothing and reports the speed in force.
  EXPECT_EQ(h.post("/dev/clock", json::object()).body["speed"], 20);
}

}  // namespace
}  // namespace qb::test
