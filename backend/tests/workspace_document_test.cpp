// The workspace document: agents, their references to each other, and what reading normalises.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/workspace_document.hpp"

namespace qb::test {
namespace {

using domain::check_workspace_document;

// Only the first agent gets phone settings, so the tests have an agent with them and one without.
json two_agents() {
  json doc = workspace({agent("a1", "Front desk"), agent("a2", "Bookings")});
  doc["agents"][0]["phone"] = domain::default_phone_settings();
  return doc;
}

// The ids a0 to a200 make 201 distinct agents, one too many. Removing the last leaves 200, which
// is accepted, so the count alone decides.
TEST(WorkspaceDocument, LimitsTheNumberOfAgents) {
  std::vector<json> agents;
  for (int i = 0; i < 201; ++i) agents.push_back(agent("a" + std::to_string(i)));
  EXPECT_FALSE(check_workspace_document(workspace(agents)).ok());
  agents.pop_back();
  EXPECT_TRUE(check_workspace_document(workspace(agents)).ok());
}

TEST(WorkspaceDocument, ReadingMapsOlderValuesAndDropsRetiredMembers) {
  // The two agents cover different older forms: a number no longer offered (1.25 becomes 1.1) and
  // a speed name (Slow becomes 0.9), each with a retired voice name.
  json doc =
      edited(two_agents(),
             {set("/agents/0/speed", "1.25"), set("/agents/0/voice", "Male Filipino"),
              set("/agents/0/label", "Old label"), set("/agents/0/description", "Old description"),
              set("/agents/0/phone/holdMusic", "None"), set("/agents/1/speed", "Slow"),
              set("/agents/1/voice", "Female Canadian")});
  auto result = check_workspace_document(doc);
  ASSERT_TRUE(result.ok()) << result.error;
  // The mapped document is in the result, and this reference points into it, so result must
  // outlive a.
  const json& a = (*result.value)["agents"];
  EXPECT_EQ(a[0]["speed"], "1.1");
  EXPECT_EQ(a[0]["voice"], "Male Indian");
  // Retired members are dropped silently, also inside phone; they do not make the document
  // invalid.
  EXPECT_FALSE(a[0].contains("label"));
  EXPECT_FALSE(a[0].contains("description"));
  EXPECT_FALSE(a[0]["phone"].contains("holdMusic"));
  EXPECT_EQ(a[1]["speed"], "0.9");
  EXPECT_EQ(a[1]["voice"], "Female American");
  EXPECT_EQ(a[1]["name"], "Bookings");  // everything else as stored
}

}  // namespace
}  // namespace qb::test
