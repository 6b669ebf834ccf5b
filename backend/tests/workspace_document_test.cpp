// The workspace document: agents, their references to each other, and what reading normalises.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/workspace_document.hpp"

namespace qb::test {
namespace {

using domain::check_workspace_document;

json two_agents() {
  json doc = workspace({agent("a1", "Front desk"), agent("a2", "Bookings")});
  doc["agents"][0]["phone"] = domain::default_phone_settings();
  return doc;
}

TEST(WorkspaceDocument, ValidationTable) {
  std::string long_instructions(15002, 'i');
  run_cases(two_agents(), {
      // Speeds: older values map onto the three speeds, others are refused.
      {"speed 1.25", {set("/agents/0/speed", "1.25")}, ""},
      {"speed 0.75", {set("/agents/0/speed", "0.75")}, ""},
      {"speed Fast", {set("/agents/0/speed", "Fast")}, ""},
      {"speed 2", {set("/agents/0/speed", "2")}, "agents[0].speed"},
      {"speed fast in lower case", {set("/agents/0/speed", "fast")}, "agents[0].speed"},
      {"speed as a number", {set("/agents/0/speed", 1)}, "agents[0].speed"},
      // Voices: any text up to 300 characters is kept; the client lists unknown ones as none.
      {"voice Male Filipino", {set("/agents/1/voice", "Male Filipino")}, ""},
      {"voice unknown to the presets", {set("/agents/1/voice", "Robot")}, ""},
      {"voice of 301 characters", {set("/agents/1/voice", std::string(301, 'v'))}, "agents[1].voice"},
      {"voice missing", {drop("/agents/1/voice")}, "agents[1].voice is missing"},
      // Group members name other agents of the document.
      {"members naming another agent", {set("/agents/1/members", {"a1"})}, ""},
      {"members naming an unknown agent", {set("/agents/1/members", {"a1", "a9"})}, "agents[1].members[1]"},
      {"members naming the agent itself", {set("/agents/1/members", {"a2"})}, "agents[1].members[0]"},
      {"members not a list", {set("/agents/1/members", "a1")}, "agents[1].members"},
      // Agent fields.
      {"duplicate agent id", {set("/agents/1/id", "a1")}, "agents[1].id is used by another agent"},
      {"empty agent id", {set("/agents/1/id", "")}, "agents[1].id"},
      {"empty name is stored", {set("/agents/0/name", "")}, ""},
      {"name of 61 characters", {set("/agents/0/name", std::string(61, 'n'))}, "agents[0].name"},
      {"instructions of 15002 characters", {set("/agents/0/instructions", long_instructions)}, ""},
      {"instructions of 15003 characters", {set("/agents/0/instructions", long_instructions + "i")},
       "agents[0].instructions"},
      {"instructions missing", {drop("/agents/0/instructions")}, ""},
      {"color of the palette", {set("/agents/0/color", "var(--color-chart-7)")}, ""},
      {"color outside the palette", {set("/agents/0/color", "#ff0000")}, "agents[0].color"},
      {"shape egg", {set("/agents/0/shape", "egg")}, ""},
      {"shape circle", {set("/agents/0/shape", "circle")}, "agents[0].shape"},
      {"emotion 15", {set("/agents/0/emotion", 15)}, ""},
      {"emotion 16", {set("/agents/0/emotion", 16)}, "agents[0].emotion"},
      {"emotion 1.5", {set("/agents/0/emotion", 1.5)}, "agents[0].emotion"},
      {"notifications as text", {set("/agents/0/notifications", "yes")}, "agents[0].notifications"},
      {"proactivity absent", {drop("/agents/0/proactivity")}, ""},
      {"proactivity Eager", {set("/agents/0/proactivity", "Eager")}, "agents[0].proactivity"},
      {"an invalid phone record", {set("/agents/0/phone/version", 2)}, "agents[0].phone.version"},
      {"a phone record with holdMusic", {set("/agents/0/phone/holdMusic", "Default")}, ""},
      // The document's own members.
      {"active names no agent", {set("/active", "a9")}, "active"},
      {"active empty with agents", {set("/active", "")}, "active"},
      {"no agents and empty active", {set("/agents", json::array()), set("/active", "")}, ""},
      {"no agents but an active id", {set("/agents", json::array())}, "active"},
      {"editor naming an agent", {set("/editor", "a2")}, ""},
      {"editor naming no agent", {set("/editor", "a9")}, "editor"},
      {"customVoices absent", {drop("/customVoices")}, ""},
      {"a custom voice", {set("/customVoices", {{{"id", "custom:me"}, {"name", "My voice"}}})}, ""},
      {"a custom voice id without prefix", {set("/customVoices", {{{"id", "me"}, {"name", "My voice"}}})},
       "customVoices[0].id"},
      {"a custom voice with a blank name", {set("/customVoices", {{{"id", "custom:me"}, {"name", " "}}})},
       "customVoices[0].name"},
      {"messages of an agent", {set("/messages/a1", {{{"id", "m1"}, {"role", "user"}, {"text", "Hi"}}})}, ""},
      {"messages of no agent", {set("/messages/a9", json::array())}, "messages.a9"},
      {"message with another role", {set("/messages/a1", {{{"id", "m1"}, {"role", "system"}, {"text", ""}}})},
       "messages.a1[0].role"},
      {"message ids repeat", {set("/messages/a1", {{{"id", "m1"}, {"role", "user"}, {"text", ""}},
                                                {{"id", "m1"}, {"role", "assistant"}, {"text", ""}}})},
       "messages.a1[1].id"},
      {"message voice with negative duration",
       {set("/messages/a1", {{{"id", "m1"}, {"role", "user"}, {"text", ""},
                           {"voice", {{"key", "k"}, {"duration", -1}}}}})},
       "messages.a1[0].voice.duration"},
      {"model blank", {set("/model", " ")}, "model"},
      {"model missing", {drop("/model")}, "model is missing"},
      {"permission Read only", {set("/permission", "Read only")}, ""},
      {"permission unknown", {set("/permission", "Ask never")}, "permission"},
      {"agents not a list", {set("/agents", json::object())}, "agents must be a list"},
  }, check_workspace_document);
}

TEST(WorkspaceDocument, LimitsTheNumberOfAgents) {
  std::vector<json> agents;
  for (int i = 0; i < 201; ++i) agents.push_back(agent("a" + std::to_string(i)));
  EXPECT_FALSE(check_workspace_document(workspace(agents)).ok());
  agents.pop_back();
  EXPECT_TRUE(check_workspace_document(workspace(agents)).ok());
}

TEST(WorkspaceDocument, ReadingMapsOlderValuesAndDropsRetiredMembers) {
  json doc = edited(two_agents(), {set("/agents/0/speed", "1.25"),
                                   set("/agents/0/voice", "Male Filipino"),
                                   set("/agents/0/label", "Old label"),
                                   set("/agents/0/description", "Old description"),
                                   set("/agents/0/phone/holdMusic", "None"),
                                   set("/agents/1/speed", "Slow"),
                                   set("/agents/1/voice", "Female Canadian")});
  auto result = check_workspace_document(doc);
  ASSERT_TRUE(result.ok()) << result.error;
  const json& a = (*result.value)["agents"];
  EXPECT_EQ(a[0]["speed"], "1.1");
  EXPECT_EQ(a[0]["voice"], "Male Indian");
  EXPECT_FALSE(a[0].contains("label"));
  EXPECT_FALSE(a[0].contains("description"));
  EXPECT_FALSE(a[0]["phone"].contains("holdMusic"));
  EXPECT_EQ(a[1]["speed"], "0.9");
  EXPECT_EQ(a[1]["voice"], "Female American");
  EXPECT_EQ(a[1]["name"], "Bookings");  // everything else as stored
}

}  // namespace
}  // namespace qb::test
