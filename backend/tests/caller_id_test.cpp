// The business number as caller ID (codes by text and by call, wrong and expired codes, an
// unconfirmed delivery) and outgoing business calls by request id, in-process; and once over a
// real socket, that a code shows in no answer, in no log line and nowhere in the database.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "phone_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

// Finds the six-digit code in a message's text and answers "" when there is none, so callers check
// for a length of 6 before using it. With the spaces gone, "code is 1 2 3 4 5 6" becomes
// "codeis123456" and "code 123456" becomes "code123456", and the one pattern fits both.
std::string code_in(const json& message) {
  std::smatch m;
  std::string text = message.value("text", "");
  // The voice transcript spells the code out digit by digit.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return std::regex_search(text, m, std::regex("code(?:is)?([0-9]{6})")) ? m[1].str() : "";
}

// Adds the caller-ID and outgoing-call requests to the phone account. The agent id a1 is fixed in
// each path, so the agent record handed to the constructor has to carry that id.
struct Owner : PhoneAccount {
  using PhoneAccount::PhoneAccount;

  Answer identity(json body) { return h.post("/app/telephony/a1/identity", body, token); }
  std::string status() {
    return h.get("/app/telephony/a1/identity", token).body.value("status", "");
  }
  // Requests a code and reads it from the newest mail of the matching kind, since the answer
  // itself does not carry it. A refused request is recorded as a failure but does not stop the
  // function, which goes on to read the mail.
  std::string send_code(const std::string& method = "sms") {
    auto a = identity({{"action", "request"}, {"method", method}});
    EXPECT_EQ(a.status, 200) << a.raw;
    return code_in(h.last_mail(email, method == "sms" ? "caller-id-text" : "caller-id-call"));
  }
  Answer confirm(const std::string& code) {
    return identity({{"action", "confirm"}, {"code", code}});
  }
  // The two assertions leave only this function when they fail; the calling test carries on with
  // an unverified number, and its later checks then fail as well.
  void verified() {
    ASSERT_EQ(confirm(send_code()).status, 200);
    ASSERT_EQ(status(), "verified");
  }
  Answer outbound(const std::string& id, const std::string& to, const std::string& purpose) {
    return h.post("/app/telephony/a1/outbound", {{"id", id}, {"to", to}, {"purpose", purpose}},
                  token);
  }
  // Keeps only the outgoing entries of the agent's call log, so incoming calls cannot disturb a
  // test that counts the calls it placed.
  std::vector<json> outgoing_calls() {
    std::vector<json> out;
    auto log = h.get("/app/telephony/calls?agentId=a1", token);
    for (const auto& c : log.body["calls"])
      if (c["direction"] == "outgoing") out.push_back(c);
    return out;
  }
};

TEST(CallerId, ATextCodeVerifiesTheSavedNumber) {
  Harness h;
  Owner ann(h, "ann@example.com");
  EXPECT_EQ(ann.status(), "unverified");
  auto code = ann.send_code();
  ASSERT_EQ(code.size(), 6u);
  auto mail = h.last_mail(ann.email, "caller-id-text");
  EXPECT_NE(mail.value("subject", "").find("+14155550123"), std::string::npos);
  EXPECT_NE(mail.value("text", "").find("simulated on this computer"), std::string::npos);
  EXPECT_EQ(ann.status(), "pending");

  // The guess must differ from the real code, which could be 000000 itself; then 111111 is sent
  // instead.
  auto wrong = ann.confirm(code == "000000" ? "111111" : "000000");
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body["code"], "WRONG_CODE");
  // Too short and with a letter in it. Neither this try nor the wrong guess before it uses the
  // code up: the right one is still accepted next.
  EXPECT_EQ(ann.confirm("12a4").status, 400);
  auto right = ann.confirm(code);
  ASSERT_EQ(right.status, 200) << right.raw;
  EXPECT_EQ(right.body["status"], "verified");
  EXPECT_EQ(ann.identity({{"action", "check"}}).body["status"], "verified");
  // Once the number is verified, a request for another code is a conflict and no longer starts a
  // new round.
  EXPECT_EQ(ann.identity({{"action", "request"}, {"method", "sms"}}).status, 409);

  // Verification belongs to the number: a changed number starts unverified.
  auto doc = ann.value("workspace");
  doc["agents"][0]["phone"]["businessNumber"] = "+14155550999";
  ann.put("workspace", doc);
  EXPECT_EQ(ann.status(), "unverified");
}

TEST(CallerId, ACodeExpiresTakesFiveWrongTriesAndOnlyTheNewestCounts) {
  Harness h;
  Owner ann(h, "ann@example.com");
  auto first = ann.send_code("call");
  ASSERT_EQ(first.size(), 6u) << h.last_mail(ann.email, "caller-id-call").dump();
  auto second = ann.send_code("call");
  // Two codes can come out equal by chance. The older one would then be confirmed as the newest,
  // so the check is made only when they differ.
  if (first != second) {
    EXPECT_EQ(ann.confirm(first).body["code"], "WRONG_CODE");
  }
  // Moves the harness clock instead of waiting. The newest code then answers CODE_EXPIRED, not
  // WRONG_CODE, although its digits are right.
  h.clock().advance_ms(10 * kMinute);
  EXPECT_EQ(ann.confirm(second).body["code"], "CODE_EXPIRED");

  // Third code of this hour; the two sent by call above count towards the hourly limit checked at
  // the end.
  auto code = ann.send_code();
  std::string wrong = code == "999999" ? "888888" : "999999";
  // The first four wrong tries answer WRONG_CODE and the fifth answers 429. From then on the code
  // is spent, so even the right digits get 429, and the number stays pending until a new code is
  // confirmed.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ann.confirm(wrong).body["code"], "WRONG_CODE");
  EXPECT_EQ(ann.confirm(wrong).status, 429);
  EXPECT_EQ(ann.confirm(code).status, 429) << "the right code comes too late";
  EXPECT_EQ(ann.status(), "pending");

  // At most five codes an hour.
  for (int sent = 3; sent < 5; ++sent) ann.send_code();
  // Three codes went out above, two by call and one by text, and the loop adds two more, so this
  // sixth request is refused. Both methods share one count, and a code that expired or was used up
  // still counts.
  EXPECT_EQ(ann.identity({{"action", "request"}, {"method", "sms"}}).status, 429);
  // The two oldest codes are now 70 minutes old and the other three 60, so none of them counts any
  // longer.
  h.clock().advance_ms(kHour);
  EXPECT_EQ(ann.identity({{"action", "request"}, {"method", "sms"}}).status, 200);
}

TEST(CallerId, ATextToAToll_FreeNumberIsUncertainUntilChecked) {
  Harness h;
  json agent = phone_agent();
  // Changed before the owner is made, because the agent record is handed over in the constructor.
  agent["phone"]["numberType"] = "toll-free";
  Owner ann(h, "ann@example.com", agent);
  // For a toll-free number a text leaves the status uncertain, and it stays so until a check turns
  // it into pending. A code by call goes straight to pending.
  auto a = ann.identity({{"action", "request"}, {"method", "sms"}});
  EXPECT_EQ(a.body["status"], "uncertain");
  EXPECT_EQ(ann.status(), "uncertain");
  EXPECT_EQ(ann.identity({{"action", "check"}}).body["status"], "pending");
  EXPECT_EQ(ann.identity({{"action", "request"}, {"method", "call"}}).body["status"], "pending");
  // An unknown method and an unknown action are both refused with 400.
  EXPECT_EQ(ann.identity({{"action", "request"}, {"method", "fax"}}).status, 400);
  EXPECT_EQ(ann.identity({{"action", "forget"}}).status, 400);
}

TEST(BusinessCall, ARepeatedRequestAnswersTheSameOutcomeAndPlacesNoSecondCall) {
  Harness h;
  Owner ann(h, "ann@example.com");
  // Before the number is verified the call is refused with 409. The calls that follow use a new
  // id, so they do not depend on what becomes of r1.
  auto refused = ann.outbound("r1", "+14155550142", "Confirm the order");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["code"], "CALLER_ID_UNVERIFIED");
  ann.verified();

  auto first = ann.outbound("r2", "+14155550142", "Confirm the order");
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["outcome"], "queued");
  // The purpose is compared without its outer spaces, so this counts as the same request and gets
  // the same body. A different purpose under the same id, as in the next request, is a conflict.
  auto again = ann.outbound("r2", "+14155550142", "  Confirm the order ");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(ann.outbound("r2", "+14155550142", "Something else").status, 409);
  // Time passes so that the call can move on. The repeated request must still get the first
  // answer, "queued", not the call's present state.
  ann.run_for(2000);
  EXPECT_EQ(ann.outbound("r2", "+14155550142", "Confirm the order").body, first.body);
  ann.run_for(2000);
  auto calls = ann.outgoing_calls();
  // Four requests used the id r2, one of them with another purpose, and together they placed one
  // call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["externalNumber"], "+14155550142");

  // The carrier refuses a call to the line's own number; no call is placed.
  auto own = ann.outbound("r3", "+14155550123", "Test");
  // The failure is reported as an outcome, and repeating r3 gives the same one without adding a
  // call to the log.
  EXPECT_EQ(own.body["outcome"], "failed");
  EXPECT_EQ(ann.outbound("r3", "+14155550123", "Test").body["outcome"], "failed");
  ann.run_for(2000);
  EXPECT_EQ(ann.outgoing_calls().size(), 1u);

  // Ids belong to their account.
  Owner bob(h, "bob@example.com");
  // Bob needs a verified number of his own, or his r2 would be refused before the id mattered.
  bob.verified();
  EXPECT_EQ(bob.outbound("r2", "+14155550142", "Confirm the order").body["outcome"], "queued");
}

TEST(BusinessCall, RefusesBadRequestsAndAgentsThatDoNotCall) {
  Harness h;
  json never = phone_agent();
  never["phone"]["makingCalls"] = "Never";
  Owner ann(h, "ann@example.com", never);
  // Verified first, so that no case can end in CALLER_ID_UNVERIFIED instead of the code it
  // expects.
  ann.verified();
  struct Case {
    std::string id, to, purpose, code;
  };
  // Each of the first five cases breaks one field: a number with spaces, one without the plus
  // sign, a blank purpose, one of 1001 characters, an id with a space. Only the last is well
  // formed, and it alone reaches CALLS_OFF, so the fields are checked before the agent's calling
  // setting. Reusing r1 also shows that a refused request does not claim its id.
  for (const auto& c : {Case{"r1", "+1 415 555 0142", "Hi", "INVALID_RECIPIENT"},
                        Case{"r1", "02079460123", "Hi", "INVALID_RECIPIENT"},
                        Case{"r1", "+14155550142", "   ", "INVALID_PURPOSE"},
                        Case{"r1", "+14155550142", std::string(1001, 'x'), "INVALID_PURPOSE"},
                        Case{"no spaces", "+14155550142", "Hi", "INVALID_ID"},
                        Case{"r1", "+14155550142", "Hi", "CALLS_OFF"}}) {
    SCOPED_TRACE(c.code);
    auto a = ann.outbound(c.id, c.to, c.purpose);
    EXPECT_EQ(a.body["code"], c.code) << a.raw;
  }
}

// Tells whether the digits occur as a number of their own. "code 123456." counts for 123456, while
// "91234567" does not, since a longer number such as a time stamp can contain the six digits by
// chance. The search moves on by one character after each hit, so a later standalone occurrence is
// still found.
bool has_standalone(const std::string& haystack, const std::string& digits) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (auto at = haystack.find(digits); at != std::string::npos;
       at = haystack.find(digits, at + 1)) {
    bool before = at > 0 && is_digit(haystack[at - 1]);
    bool after = at + digits.size() < haystack.size() && is_digit(haystack[at + digits.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so a
// write-ahead log that does not exist simply adds nothing.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Process, ACallerIdCodeIsInNoAnswerNoLogLineAndNotInTheDatabase) {
  TempDir dir;
  auto data = dir.path() / "data";
  auto log = dir.path() / "service.log";
  Process p(data, {.dev = true, .log = log});
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = wire_account(p.port(), "wire@example.com");
  WireClient c(p.port(), token);
  ASSERT_EQ(
      c.put("/app/data/workspace", {{"value", workspace({phone_agent()})}, {"version", 0}}).status,
      200);
  // Collects the raw body of each identity answer, to be searched once both codes are known.
  std::vector<std::string> answers;
  for (const char* method : {"sms", "call"}) {
    auto a = c.post("/app/telephony/a1/identity", {{"action", "request"}, {"method", method}});
    ASSERT_EQ(a.status, 200) << a.raw.body();
    answers.push_back(a.raw.body());
  }
  auto messages = c.get("/dev/outbox?to=wire@example.com").body["messages"];
  // The outbox holds both messages, told apart by their kind. The call was requested last, and
  // only the newest code counts, so the call's code is the one confirmed below.
  std::string text_code, call_code;
  for (const auto& m : messages) {
    if (m["kind"] == "caller-id-text") text_code = code_in(m);
    if (m["kind"] == "caller-id-call") call_code = code_in(m);
  }
  ASSERT_EQ(text_code.size(), 6u);
  ASSERT_EQ(call_code.size(), 6u);
  auto verified =
      c.post("/app/telephony/a1/identity", {{"action", "confirm"}, {"code", call_code}});
  ASSERT_EQ(verified.status, 200) << verified.raw.body();
  answers.push_back(verified.raw.body());
  answers.push_back(c.get("/app/telephony/a1/identity").raw.body());
  // The service is stopped before its files are read, so that neither the log nor the database is
  // still being written.
  EXPECT_EQ(p.stop(SIGTERM), 0);

  // SQLite can keep recent writes in the write-ahead log next to the database, so the main file
  // alone could miss them.
  std::string stored = file_text(data / "quorbell.db") + file_text(data / "quorbell.db-wal");
  auto logged = file_text(log);
  // An empty log would pass the search below without proving anything.
  ASSERT_FALSE(logged.empty());
  for (const auto& code : {text_code, call_code}) {
    SCOPED_TRACE(code);
    // Answers are searched for the digits anywhere, even inside a longer number. The log and the
    // database use the milder standalone test, since they hold many other digits.
    for (const auto& answer : answers) EXPECT_EQ(answer.find(code), std::string::npos) << answer;
    EXPECT_FALSE(has_standalone(logged, code));
    EXPECT_FALSE(has_standalone(stored, code));
  }
}

}  // namespace
}  // namespace qb::test
