// A forwarded business line from the quote to a ready line: offers and their expiry, the order
// and provisioning (with the Indonesian review), the summary's connection and lock, and the
// connection test with its 20-minute window, in-process with the test's clock.

#include <gtest/gtest.h>

#include "domain/phone_numbers.hpp"
#include "phone_support.hpp"

namespace qb::test {
namespace {

// Starts from the sample agent and replaces the number and country separately, so a test can also
// pair a number with a country it does not belong to. The hand-off number is emptied.
json phone_agent_in(const std::string& number, const std::string& country) {
  json a = phone_agent();
  a["phone"]["businessNumber"] = number;
  a["phone"]["country"] = country;
  a["phone"]["handoffNumber"] = "";
  return a;
}

// Wraps the telephony requests for agent a1 of one account. The state of the line lives in the
// service, so each helper asks for it again and a test sees the effect of moving the clock on its
// next call.
struct Line : PhoneAccount {
  using PhoneAccount::PhoneAccount;

  Answer post(const std::string& path, const json& body = json::object()) {
    return h.post("/app/telephony/a1/" + path, body, token);
  }
  // Answers null as long as the account has ordered no line.
  json connection() { return h.get("/app/telephony?agentId=a1", token).body["connection"]; }
  json search() {
    auto a = post("forwarding/search");
    // A helper that returns a value cannot use ASSERT, so a failed search is reported here and the
    // test carries on with whatever the body holds.
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["offers"];
  }
  Answer order(const json& offers, bool accept = true) {
    // Orders the first offer of the list. The quoteId sent is the id of that single offer, not one
    // for the whole search.
    return post("forwarding/order", {{"quoteId", offers[0]["id"]}, {"acceptCharges", accept}});
  }
  Answer test(const std::string& action, json extra = json::object()) {
    // The action is written into the helper's own copy of extra, so callers pass only the
    // remaining fields.
    extra["action"] = action;
    return post("connection-test", extra);
  }
  json test_calls() { return h.get("/app/telephony/a1/connection-test", token).body["calls"]; }
  // A line that waits for forwarding.
  void awaiting_forwarding() {
    // A failed ASSERT leaves only this helper, not the test that called it, so later failures in
    // the test may stem from here.
    ASSERT_EQ(order(search()).status, 200);
    h.clock().advance_ms(5 * kSecond);
    ASSERT_EQ(connection()["status"], "awaiting-forwarding");
  }
};

// Walks an offer through refusal, expiry, replacement and finally a successful order, all on the
// test's clock.
TEST(ForwardingLine, QuotesOffersBestFirstThatExpireAfterFiveMinutes) {
  Harness h;
  Line ann(h, "ann@example.com");
  auto offers = ann.search();
  ASSERT_EQ(offers.size(), 3u);
  for (std::size_t i = 1; i < offers.size(); ++i) {
    // Amounts arrive as strings and have to be compared as numbers: as text, "10.00" would sort
    // before "9.00".
    auto monthly = [&](std::size_t k) {
      return std::stod(offers[k]["monthly"].get<std::string>());
    };
    auto upfront = [&](std::size_t k) {
      return std::stod(offers[k]["upfront"].get<std::string>());
    };
    // Neighbouring offers must rise in monthly price, or share it and not fall in upfront price.
    // Two offers equal in both are allowed.
    EXPECT_TRUE(monthly(i - 1) < monthly(i) ||
                (monthly(i - 1) == monthly(i) && upfront(i - 1) <= upfront(i)))
        << offers.dump();
  }
  EXPECT_EQ(offers[0]["currency"], "USD");
  EXPECT_FALSE(offers[0].contains("routingNumber"));

  // Charges must be accepted, and an offer only lives five minutes.
  auto unaccepted = ann.order(offers, false);
  EXPECT_EQ(unaccepted.status, 400);
  EXPECT_EQ(unaccepted.body["code"], "CHARGES_NOT_ACCEPTED");
  // The limit itself is already too late: at exactly five minutes the order is refused, while one
  // millisecond less, tried further down, still succeeds.
  h.clock().advance_ms(5 * kMinute);
  auto expired = ann.order(offers);
  EXPECT_EQ(expired.status, 409);
  EXPECT_EQ(expired.body["message"], "This quote has expired. Get a new quote.");
  // Neither refused order has left a connection behind.
  EXPECT_TRUE(ann.connection().is_null());

  // A new quote replaces the old one, whose offers are gone.
  auto fresh = ann.search();
  // The old offers now answer 404 and no longer the 409 of an expired quote, since the new search
  // has removed them.
  EXPECT_EQ(ann.order(offers).status, 404);
  h.clock().advance_ms(5 * kMinute - 1);
  auto ordered = ann.order(fresh);
  ASSERT_EQ(ordered.status, 200) << ordered.raw;
  // Once a line has been ordered, another search conflicts with it.
  EXPECT_EQ(ann.post("forwarding/search").status, 409);
}

TEST(ForwardingLine, RefusesQuotesWithoutASavedForwardingNumberInAServedCountry) {
  Harness h;
  json none = phone_agent();
  none["phone"]["businessNumber"] = "";
  Line ann(h, "ann@example.com", none);
  EXPECT_EQ(ann.post("forwarding/search").body["message"], "Save your business number first.");
  EXPECT_EQ(h.post("/app/telephony/nobody/forwarding/search", json::object(), ann.token).status,
            404);
  EXPECT_EQ(h.post("/app/telephony/a1/forwarding/search", json::object()).status, 401);

  // The number has the French prefix +33 although the saved country is US, and the quote is
  // refused with 422.
  Line bob(h, "bob@example.com", phone_agent_in("+33142685300", "US"));
  EXPECT_EQ(bob.post("forwarding/search").status, 422);
  // There is no ordered line to refresh, hence the conflict.
  EXPECT_EQ(bob.post("forwarding/refresh").status, 409);
}

// Each case gets its own Harness, so both orders begin with a fresh service and clock.
TEST(ForwardingLine, ProvisionsARoutingNumberInTheBusinessNumbersCountryAndLocksTheNumber) {
  struct Case {
    const char* number;
    const char* country;
    const char* routing_prefix;
  };
  for (const auto& c :
       {Case{"+14155550123", "US", "+1415555"}, Case{"+442079460000", "GB", "+44"}}) {
    SCOPED_TRACE(c.number);
    Harness h;
    Line ann(h, "ann@example.com", phone_agent_in(c.number, c.country));
    auto before = h.get("/app/telephony?agentId=a1", ann.token).body;
    EXPECT_EQ(before["numberLocked"], false);
    ASSERT_EQ(ann.order(ann.search()).status, 200);
    auto summary = h.get("/app/telephony?agentId=a1", ann.token).body;
    EXPECT_EQ(summary["numberLocked"], true);
    auto conn = summary["connection"];
    EXPECT_EQ(conn["status"], "provisioning");
    // The default keeps a missing number from throwing: an empty string simply fails the prefix
    // check that follows.
    auto routing = conn.value("routingNumber", "");
    EXPECT_EQ(routing.rfind(c.routing_prefix, 0), 0u) << routing;
    // Normalising the number must change nothing, which shows that it is already in E.164 form.
    EXPECT_EQ(domain::e164(routing), routing);
    EXPECT_NE(routing, c.number);
    h.clock().advance_ms(5 * kSecond);
    EXPECT_EQ(ann.connection()["status"], "awaiting-forwarding");
    // Refreshing a line that has finished provisioning leaves its status as it is.
    EXPECT_EQ(ann.post("forwarding/refresh").body["connection"]["status"], "awaiting-forwarding");
  }
}

// The other countries tested are done after 5 seconds. Here the line is still under review at 90
// seconds and done at 90 + 30 = 120.
TEST(ForwardingLine, AnIndonesianNumberWaitsForTheRegulatoryReviewBeforeItsNumberShows) {
  Harness h;
  Line ann(h, "ann@example.com", phone_agent_in("+62215550123", "ID"));
  ASSERT_EQ(ann.order(ann.search()).status, 200);
  h.clock().advance_ms(90 * kSecond);
  auto waiting = ann.post("forwarding/refresh").body["connection"];
  EXPECT_EQ(waiting["status"], "provisioning");
  EXPECT_FALSE(waiting.contains("routingNumber"));
  EXPECT_EQ(waiting["provisioning"]["stage"], "regulatory-review");
  // A connection test cannot start while the line is still being provisioned.
  EXPECT_EQ(ann.test("start").status, 409);
  h.clock().advance_ms(30 * kSecond);
  auto ready = ann.connection();
  EXPECT_EQ(ready["status"], "awaiting-forwarding");
  EXPECT_EQ(ready.value("routingNumber", "").rfind("+62", 0), 0u);
}

// Takes a line from waiting to ready and then paused, with refused confirmations in between that
// must not close the open test.
TEST(ForwardingLine, ATestCallInsideTheWindowAndBothAttestationsMakeTheLineReady) {
  Harness h;
  Line ann(h, "ann@example.com");
  ann.awaiting_forwarding();
  // A call before the test is no test call.
  auto early = ann.dev_call("message");
  // Lets the early call run on as far as the later one will, so that it is left out for coming
  // before the start and not for being unfinished.
  ann.run_for(3000);
  ASSERT_EQ(ann.test("start").status, 200);
  EXPECT_EQ(ann.connection()["status"], "testing");
  EXPECT_TRUE(ann.test_calls().empty());

  auto id = ann.dev_call("booking");
  EXPECT_TRUE(ann.test_calls().empty()) << "still ringing";
  ann.run_for(3000);
  auto calls = ann.test_calls();
  ASSERT_EQ(calls.size(), 1u) << calls.dump();
  EXPECT_EQ(calls[0]["id"], id);
  EXPECT_NE(calls[0]["id"], early);
  EXPECT_EQ(calls[0]["externalNumber"], ann.call(id)["externalNumber"]);
  EXPECT_TRUE(calls[0].contains("startedAt"));

  struct Refusal {
    std::string session;
    bool called, heard;
    const char* code;
  };
  // The first two name a call that does not count and fail despite both attestations. The last two
  // name the right call but lack one attestation each.
  for (const auto& r : {Refusal{early, true, true, "NO_MATCHING_CALL"},
                        Refusal{"unknown", true, true, "NO_MATCHING_CALL"},
                        Refusal{id, true, false, "CONFIRMATION_REQUIRED"},
                        Refusal{id, false, true, "CONFIRMATION_REQUIRED"}}) {
    auto a = ann.test(
        "confirm",
        {{"sessionId", r.session}, {"calledBusinessNumber", r.called}, {"heardAudio", r.heard}});
    EXPECT_EQ(a.status, 400) << a.raw;
    EXPECT_EQ(a.body["code"], r.code);
  }
  // The same call is accepted now, so the four refusals above used up neither the call nor the
  // window.
  auto confirmed = ann.test(
      "confirm", {{"sessionId", id}, {"calledBusinessNumber", true}, {"heardAudio", true}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.raw;
  EXPECT_EQ(ann.connection()["status"], "ready");
  EXPECT_TRUE(ann.test_calls().empty());

  ASSERT_EQ(ann.test("pause").status, 200);
  EXPECT_EQ(ann.connection()["status"], "paused");
  // A paused line cannot be paused again.
  EXPECT_EQ(ann.test("pause").status, 409);
}

TEST(ForwardingLine, TheTestWindowClosesAfterTwentyMinutes) {
  Harness h;
  Line ann(h, "ann@example.com");
  ann.awaiting_forwarding();
  ASSERT_EQ(ann.test("start").status, 200);
  auto id = ann.dev_call("message");
  ann.run_for(3000);
  ASSERT_EQ(ann.test_calls().size(), 1u);
  // The clock moves a full 20 minutes after the call, so the window is over whatever time the call
  // itself took. The line falls back to waiting, not to an error.
  h.clock().advance_ms(20 * kMinute);
  EXPECT_EQ(ann.connection()["status"], "awaiting-forwarding");
  EXPECT_TRUE(ann.test_calls().empty());
  auto late = ann.test("confirm",
                       {{"sessionId", id}, {"calledBusinessNumber", true}, {"heardAudio", true}});
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(late.body["code"], "NO_OPEN_TEST");
  // A new window does not take the calls of the old one.
  ASSERT_EQ(ann.test("start").status, 200);
  EXPECT_TRUE(ann.test_calls().empty());
}

TEST(ForwardingLine, ALineWhoseSavedNumberChangedNeedsAttention) {
  Harness h;
  Line ann(h, "ann@example.com");
  ann.awaiting_forwarding();
  auto doc = ann.value("workspace");
  // The number changes through the stored workspace document and not through a telephony request,
  // so the mismatch shows when the connection is next read.
  doc["agents"][0]["phone"]["businessNumber"] = "+14155550999";
  ann.put("workspace", doc);
  EXPECT_EQ(ann.connection()["status"], "repair-needed");
  // Another account sees none of it.
  Line bob(h, "bob@example.com");
  EXPECT_TRUE(bob.connection().is_null());
  // Bob has an agent a1 too, but the line ordered for Ann's a1 is not his, so he has nothing to
  // test.
  EXPECT_EQ(bob.test("start").status, 409);
}

TEST(ForwardingLine, TheCarrierGuidesAreLocalPages) {
  Harness h;
  for (const char* carrier : {"verizon-mobile", "att-mobile", "bt-line", "bt-mobile"}) {
    auto page = h.get(std::string("/carrier-guides/") + carrier);
    EXPECT_EQ(page.status, 200) << carrier;
    // Looks for the service's own footer text, so a 200 answer with some other page would not
    // pass.
    EXPECT_NE(page.raw.find("Served by your local Quorbell service."), std::string::npos);
  }
  EXPECT_EQ(h.get("/carrier-guides/other").status, 404);
}

}  // namespace
}  // namespace qb::test
