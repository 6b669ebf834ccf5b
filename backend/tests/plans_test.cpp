// What each plan lets a document hold.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/plans.hpp"

namespace qb::test {
namespace {

using domain::Plan;

// Ids count up from a0, so with_agents(2) holds a0 and a1. Passing with_agents(3) as stored and
// with_agents(2) as next therefore reads as removing a2 and leaving the others alone.
json with_agents(int n) {
  std::vector<json> agents;
  for (int i = 0; i < n; ++i) agents.push_back(agent("a" + std::to_string(i)));
  return workspace(agents);
}

// The document is taken by value, so the caller's copy keeps its old voice. Only the first agent
// changes, so the workspace must have at least one.
json speaking_in(json doc, const std::string& voice) {
  doc["agents"][0]["voice"] = voice;
  return doc;
}

// Starts from the same settings_document() that most rows use as the stored side, so the named
// connector is what the row puts to the test.
json connected(const std::string& connector) {
  json doc = settings_document();
  doc["connections"][connector] = "Connected";
  return doc;
}

// Each row is a save: the plan, the document key, what is stored and what would replace it. Rows
// with the same next document can differ in outcome because the stored one counts too: custom_list
// is refused over with_agents(1) but allowed over itself.
TEST(Plans, RefuseWhatThePlanDoesNotInclude) {
  json custom_list =
      edited(with_agents(1), {set("/customVoices", {{{"id", "custom:me"}, {"name", "Me"}}})});
  struct Case {
    const char* what;
    Plan plan;
    const char* key;
    // A null stored document stands for a first save, so everything in next counts as new.
    json stored, next;
    const char* feature;  // "" when allowed
  } cases[] = {
      {"a first agent on Free", Plan::Free, "workspace", nullptr, with_agents(1), ""},
      {"a second agent on Free", Plan::Free, "workspace", with_agents(1), with_agents(2),
       "additional agents"},
      {"two agents at once on Free", Plan::Free, "workspace", nullptr, with_agents(2),
       "additional agents"},
      {"a third agent on Personal", Plan::Personal, "workspace", with_agents(2), with_agents(3),
       ""},
      {"a fourth agent on Personal", Plan::Personal, "workspace", with_agents(3), with_agents(4),
       "additional agents"},
      {"many agents on Plus", Plan::Plus, "workspace", with_agents(1), with_agents(50), ""},
      {"many agents on Business", Plan::Business, "workspace", nullptr, with_agents(200), ""},
      // A workspace over the limit (from a larger plan) can still be edited and shrunk.
      {"editing three agents on Free", Plan::Free, "workspace", with_agents(3),
       speaking_in(with_agents(3), "Male Irish"), ""},
      {"removing one of three on Free", Plan::Free, "workspace", with_agents(3), with_agents(2),
       ""},
      {"a custom voice list on Free", Plan::Free, "workspace", with_agents(1), custom_list,
       "Custom voice"},
      {"an agent with a custom voice on Free", Plan::Free, "workspace", with_agents(1),
       speaking_in(with_agents(1), "custom:me"), "Custom voice"},
      {"a kept custom voice on Free", Plan::Free, "workspace", custom_list, custom_list, ""},
      {"a custom voice on Personal", Plan::Personal, "workspace", with_agents(1), custom_list, ""},
      {"a preset voice on Free", Plan::Free, "workspace", with_agents(1),
       speaking_in(with_agents(1), "Male Indian"), ""},
      {"WhatsApp on Free", Plan::Free, "product", settings_document(), connected("WhatsApp"),
       "WhatsApp connection"},
      {"Gmail on Personal", Plan::Personal, "product", nullptr, connected("Gmail"),
       "Gmail connection"},
      {"iMessage on Plus", Plan::Plus, "product", settings_document(), connected("iMessage"), ""},
      {"Calendar on Free", Plan::Free, "product", settings_document(), connected("Calendar"), ""},
      {"Browser on Free", Plan::Free, "product", settings_document(), connected("Browser"), ""},
      {"a kept WhatsApp connection on Free", Plan::Free, "product", connected("WhatsApp"),
       connected("WhatsApp"), ""},
      {"contacts on Free", Plan::Free, "contacts", nullptr,
       json::array({contact("c1", "+14155550142")}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refusal = domain::check_plan(c.plan, c.key, c.stored, c.next);
    // Rows that expect no refusal stop here. The message is streamed only when the expectation
    // fails, which is when refusal holds something to read.
    if (std::string(c.feature).empty()) {
      EXPECT_FALSE(refusal) << refusal->message;
    } else {
      // ASSERT rather than EXPECT, because the lines below dereference refusal. A missing refusal
      // ends the whole test, so later rows do not run.
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->feature, c.feature);
      // The user must be told which plan is in the way, so the message has to contain the plan's
      // name.
      EXPECT_NE(refusal->message.find(domain::plan_name(c.plan)), std::string::npos)
          << refusal->message;
    }
  }
}

}  // namespace
}  // namespace qb::test
