// Learned knowledge: facts the simulated assistant notices in conversation, the subscriber's
// confirm, correct and delete, the confirmed fact a newer one replaces, and the assistant
// answering from confirmed facts and saved knowledge. Also the processing state of uploads.

#include <gtest/gtest.h>

#include "chat_support.hpp"

namespace qb::test {
namespace {

// Plays a subscriber over HTTP: chat messages go in, facts come out as suggestions, and later chat
// turns show which facts the assistant uses in its replies. Each test builds its own Harness and
// account, so nothing carries over between tests. Inside the first test the steps build on each
// other, because ids taken from the first listing are used until the end. Uploads follow a second
// path, where a background processor reads the file after the request has been answered and its
// text then becomes knowledge for replies.
json facts(ChatAccount& a, const std::string& query = "?agent=a1") {
  auto answer = a.h.get("/app/agent-memory" + query, a.token);
  EXPECT_EQ(answer.status, 200) << answer.raw;
  return answer.body;
}

// Sends one action on one fact and returns the answer without checking it, so callers can expect
// refusals as well as success. All four fields are always sent: an omitted share goes out as JSON
// null, and a delete still carries an empty content.
Answer act(ChatAccount& a, const std::string& id, const std::string& action,
           const std::string& content, json share = nullptr) {
  return a.h.post("/app/agent-memory",
                  {{"id", id}, {"action", action}, {"content", content}, {"shareWithCalls", share}},
                  a.token);
}

// The result points into the list passed in, so it is valid only as long as that list. Callers
// therefore either copy the fact within the same statement, or keep the list in a variable as the
// r5 step does with `after`.
const json* with_content(const json& list, const std::string& content) {
  for (const auto& f : list)
    if (f["content"] == content) return &f;
  return nullptr;
}

TEST(LearnedFacts, SuggestedFromConversationConfirmedCorrectedReplacedAndDeleted) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  // One message with three sentences gives three separate facts in spoken order. The ", thanks"
  // after the name is left out of the third.
  auto reply = a.ask("r1", "We open at 9. We're closed on Sundays! My name is Ann Lee, thanks.");
  EXPECT_NE(reply["output"].get<std::string>().find("Learned knowledge"), std::string::npos)
      << reply["output"];
  EXPECT_TRUE(a.jobs().empty()) << "noticed facts are suggestions, not proposals";

  auto list = facts(a);
  ASSERT_EQ(list.size(), 3u) << list;
  EXPECT_EQ(list[0]["content"], "We open at 9.");
  EXPECT_EQ(list[0]["state"], "suggested");
  // The source is the sentence as it was said, without its full stop, while the content above ends
  // with one.
  EXPECT_EQ(list[0]["source"], "We open at 9");
  EXPECT_EQ(list[1]["content"], "We're closed on Sundays.");
  EXPECT_EQ(list[2]["content"], "My name is Ann Lee.");
  EXPECT_FALSE(list[0].contains("replaces"));

  // The same sentence again suggests nothing new.
  a.ask("r2", "we open at 9");
  // This wording differs from the stored fact in its capital letter and full stop, yet the count
  // stays at 3, so repeats are recognised despite such differences.
  EXPECT_EQ(facts(a).size(), 3u);

  // Confirming keeps the shown text and the share choice.
  auto opening = list[0]["id"].get<std::string>();
  ASSERT_EQ(act(a, opening, "confirm", "We open at 9.", true).status, 200);
  auto confirmed = *with_content(facts(a), "We open at 9.");
  EXPECT_EQ(confirmed["state"], "confirmed");
  EXPECT_EQ(confirmed["shareWithCalls"], true);

  // The assistant now answers from it; before confirming it did not know the name.
  auto answer = a.ask("r3", "When do you open?")["output"].get<std::string>();
  EXPECT_NE(answer.find("We open at 9."), std::string::npos) << answer;
  EXPECT_EQ(a.ask("r4", "What is my name?")["output"].get<std::string>().find("Ann Lee"),
            std::string::npos);

  // A newer opening time says what it would replace, and confirming it does.
  a.ask("r5", "Actually, we open at 10 now.");
  auto after = facts(a);
  const json* newer = with_content(after, "We open at 10 now.");
  ASSERT_NE(newer, nullptr) << after;
  // The field holds the text of the older fact, not its id, so it can be compared with the content
  // directly.
  EXPECT_EQ((*newer)["replaces"], "We open at 9.");
  ASSERT_EQ(act(a, (*newer)["id"], "confirm", "", nullptr).status, 200)
      << "blank content keeps the text";
  EXPECT_EQ(with_content(facts(a), "We open at 9."), nullptr);
  EXPECT_NE(with_content(facts(a), "We open at 10 now."), nullptr);

  // Correcting needs a text, at most 1000 characters, and confirms the corrected fact.
  auto name = list[2]["id"].get<std::string>();
  EXPECT_EQ(act(a, name, "correct", "   ").status, 400);
  EXPECT_EQ(act(a, name, "correct", std::string(1001, 'x')).status, 400);
  // The spaces around the text are trimmed, which is why the lookup below finds it without them.
  ASSERT_EQ(act(a, name, "correct", "  My name is Ann Leigh. ", false).status, 200);
  auto corrected = *with_content(facts(a), "My name is Ann Leigh.");
  EXPECT_EQ(corrected["state"], "confirmed");
  EXPECT_EQ(corrected["shareWithCalls"], false);
  EXPECT_NE(a.ask("r6", "what's my name?")["output"].get<std::string>().find("Ann Leigh"),
            std::string::npos);

  // Deleting removes it; unknown ids and actions are refused.
  ASSERT_EQ(act(a, name, "delete", "").status, 200);
  EXPECT_EQ(with_content(facts(a), "My name is Ann Leigh."), nullptr);
  EXPECT_EQ(act(a, name, "delete", "").status, 404);
  // The fact behind this id was replaced earlier and is no longer listed, yet the answer is 400
  // and not 404: the unknown action decides the status here.
  EXPECT_EQ(act(a, opening, "forget", "").status, 400);

  // Without an agent every agent's facts are listed; another account sees none.
  EXPECT_EQ(facts(a, "").size(), facts(a).size());
  EXPECT_EQ(facts(a, "?agent=other").size(), 0u);
  ChatAccount b(h, "bob@example.com");
  EXPECT_TRUE(facts(b).empty());
  // The id is real but belongs to the first account, and the second account gets the same 404 as
  // for an id that doesn't exist.
  EXPECT_EQ(act(b, list[1]["id"], "delete", "").status, 404);
}

TEST(LearnedFacts, SavedKnowledgeIsUsedInTheReply) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  // Both entries share the title "Parking" and differ in agent and content, so a reply that
  // mentions the garage would mean knowledge of another agent had leaked in.
  a.put("memories", json::array({{{"id", "k1"},
                                  {"agentId", "a1"},
                                  {"kind", "Text"},
                                  {"title", "Parking"},
                                  {"content", "Customers park behind the bakery on Elm Street."}},
                                 {{"id", "k2"},
                                  {"agentId", "other"},
                                  {"kind", "Text"},
                                  {"title", "Parking"},
                                  {"content", "Another agent's garage."}}}));
  auto output = a.ask("r1", "Where can customers park?")["output"].get<std::string>();
  EXPECT_NE(output.find("behind the bakery"), std::string::npos) << output;
  EXPECT_EQ(output.find("garage"), std::string::npos) << output;
  auto unrelated = a.ask("r2", "Tell me a joke")["output"].get<std::string>();
  EXPECT_EQ(unrelated.find("bakery"), std::string::npos) << unrelated;
}

// The request is built by hand because the body is the raw file and its details travel in headers,
// with the name URL-encoded to fit there. The id is part of the path, so a second upload with the
// same id replaces the first file.
Answer upload(Harness& h, const std::string& token, const std::string& id, const std::string& name,
              std::string bytes) {
  http::Request req;
  req.method = "PUT";
  req.target = "/app/files/" + id;
  req.headers.set("Authorization", "Bearer " + token);
  req.headers.set("x-file-name", text::url_encode(name));
  req.headers.set("x-agent-id", "a1");
  req.headers.set("x-share-with-calls", "false");
  req.body = std::move(bytes);
  return h.send(std::move(req));
}

TEST(LearnedFacts, UploadsAreQueuedThenReadyOrFailedWithTheReasonAndTheirTextAnswers) {
  Harness h;
  ChatAccount a(h, "ann@example.com");
  auto good = upload(h, a.token, "f-good", "hours.csv", "day,hours\nSaturday,10-2\n");
  auto bad = upload(h, a.token, "f-bad", "broken.json", "{\"open\":");
  ASSERT_EQ(good.status, 200) << good.raw;
  EXPECT_EQ(good.body["status"], "queued");
  EXPECT_EQ(bad.body["status"], "queued");
  // The image is ready in the answer itself, unlike the other two, which start out queued.
  EXPECT_EQ(upload(h, a.token, "f-img", "logo.png", "png").body["status"], "ready");
  // Without this wait the listing below could still show the files as queued, since they are read
  // after the upload has been answered.
  h.app().processor().wait_idle();

  auto files = h.get("/app/files?agent=a1", a.token).body;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]["status"], "ready");
  EXPECT_FALSE(files[0].contains("error"));
  EXPECT_EQ(files[1]["status"], "failed");
  EXPECT_EQ(files[1]["error"], "This file is not valid JSON.");

  auto memories = a.value("memories");
  // Three uploads leave only two knowledge entries. In the first, each comma of the CSV has become
  // " | ", so "Saturday,10-2" reads "Saturday | 10-2"; the second has empty content.
  ASSERT_EQ(memories.size(), 2u);
  EXPECT_EQ(memories[0]["content"], "day | hours\nSaturday | 10-2\n");
  EXPECT_EQ(memories[1]["content"], "");
  auto output = a.ask("r1", "Are you open on Saturday?")["output"].get<std::string>();
  EXPECT_NE(output.find("Saturday | 10-2"), std::string::npos) << output;

  // Replacing a failed file reads it again.
  upload(h, a.token, "f-bad", "broken.json", "{\"open\": 9}");
  h.app().processor().wait_idle();
  // The replaced file keeps its place at index 1 because it was sent under the same id.
  EXPECT_EQ(h.get("/app/files?agent=a1", a.token).body[1]["status"], "ready");
}

}  // namespace
}  // namespace qb::test
