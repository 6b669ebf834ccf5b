// The settings document (`product`).

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/settings_document.hpp"

namespace qb::test {
namespace {

using domain::check_settings_document;

json legacy_call(const std::string& id, const std::string& status) {
  return {{"id", id}, {"name", "Dentist"}, {"phone", "+14155550142"}, {"goal", "Book"}, {"status", status}};
}

TEST(SettingsDocument, ValidationTable) {
  json account = {{"name", "Ann"}, {"email", "ann@example.com"}, {"phone", ""},
                  {"alternatePhone", ""}, {"forwardingPhone", ""}, {"carrier", ""}};
  run_cases(settings_document(), {
      {"the document's own version is not checked", {set("/version", "two")}, ""},
      {"calls missing", {drop("/calls")}, "calls is missing"},
      {"a legacy call", {set("/calls", {legacy_call("c1", "Completed")})}, ""},
      {"a legacy call with duration", {set("/calls", {legacy_call("c1", "Missed")}), set("/calls/0/durationSeconds", 12.5)}, ""},
      {"a negative duration", {set("/calls", {legacy_call("c1", "Missed")}), set("/calls/0/durationSeconds", -1)},
       "calls[0].durationSeconds"},
      {"a call status unknown", {set("/calls", {legacy_call("c1", "Ringing")})}, "calls[0].status"},
      {"a call without goal", {set("/calls", {legacy_call("c1", "Completed")}), drop("/calls/0/goal")},
       "calls[0].goal is missing"},
      {"a call summary as a number", {set("/calls", {legacy_call("c1", "Completed")}), set("/calls/0/summary", 3)},
       "calls[0].summary"},
      {"call ids repeat", {set("/calls", {legacy_call("c1", "Completed"), legacy_call("c1", "Failed")})},
       "calls[1].id"},
      {"a legacy task", {set("/tasks", {{{"id", "t1"}, {"text", "Call back"}, {"done", false}}})}, ""},
      {"a task without done", {set("/tasks", {{{"id", "t1"}, {"text", "Call back"}}})}, "tasks[0].done is missing"},
      {"a connection value unknown", {set("/connections/Gmail", "Paused")}, "connections.Gmail"},
      {"connections missing", {drop("/connections")}, "connections is missing"},
      {"permission unknown", {set("/permission", "Sometimes")}, "permission"},
      {"connector permission", {set("/connectorPermissions/Calendar", "Never")}, ""},
      {"connector permission unknown", {set("/connectorPermissions/Calendar", "Maybe")}, "connectorPermissions.Calendar"},
      {"connectorPermissions absent", {drop("/connectorPermissions")}, ""},
      {"incoming absent", {drop("/incoming")}, ""},
      {"incoming unknown", {set("/incoming", "Answer no calls")}, "incoming"},
      {"notifications as text", {set("/notifications", "on")}, "notifications"},
      {"memories as a number", {set("/memories", 1)}, "memories"},
      // Preferences.
      {"preferences absent", {drop("/preferences")}, ""},
      {"plan Business", {set("/preferences/plan", "Business")}, ""},
      {"plan outside the four", {set("/preferences/plan", "Enterprise")}, "preferences.plan"},
      {"plan missing", {drop("/preferences/plan")}, "preferences.plan is missing"},
      {"holdMusic None", {set("/preferences/holdMusic", "None")}, ""},
      {"holdMusic Jazz", {set("/preferences/holdMusic", "Jazz")}, "preferences.holdMusic"},
      {"quietStart 7:00", {set("/preferences/quietStart", "7:00")}, "preferences.quietStart"},
      {"timezone unknown", {set("/preferences/timezone", "Moon/Base")}, "preferences.timezone"},
      {"instructions of 5000 characters", {set("/preferences/instructions", std::string(5000, 'x'))}, ""},
      {"instructions of 5001 characters", {set("/preferences/instructions", std::string(5001, 'x'))},
       "preferences.instructions"},
      {"backgroundAudio Office", {set("/preferences/backgroundAudio", "Office")}, ""},
      {"backgroundAudio Cafe", {set("/preferences/backgroundAudio", "Cafe")}, "preferences.backgroundAudio"},
      {"typingSounds as text", {set("/preferences/typingSounds", "yes")}, "preferences.typingSounds"},
      {"a whole account", {set("/preferences/account", account)}, ""},
      {"an account without carrier", {set("/preferences/account", account), drop("/preferences/account/carrier")},
       "preferences.account.carrier is missing"},
      {"an account name of 321 characters",
       {set("/preferences/account", account), set("/preferences/account/name", std::string(321, 'n'))},
       "preferences.account.name"},
  }, check_settings_document);
}

TEST(SettingsDocument, ReadingCompletesPreferencesAndInterruptsLiveCalls) {
  json doc = edited(settings_document(), {set("/calls", {legacy_call("c1", "Calling"), legacy_call("c2", "Completed")}),
                                          set("/preferences/holdMusic", "None"),
                                          set("/preferences/plan", "Plus")});
  auto result = check_settings_document(doc);
  ASSERT_TRUE(result.ok()) << result.error;
  const json& out = *result.value;
  EXPECT_EQ(out["calls"][0]["status"], "Interrupted");
  EXPECT_EQ(out["calls"][1]["status"], "Completed");
  EXPECT_FALSE(out["preferences"].contains("holdMusic"));
  EXPECT_EQ(out["preferences"]["plan"], "Plus");
  EXPECT_EQ(out["preferences"]["leaveVoicemail"], true);          // a default filled in
  EXPECT_EQ(out["preferences"]["backgroundAudio"], "Default");
  EXPECT_EQ(out["preferences"]["account"]["carrier"], "");

  auto bare = check_settings_document(edited(settings_document(), {drop("/preferences")}));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare.value)["preferences"], domain::default_preferences());
}

}  // namespace
}  // namespace qb::test
