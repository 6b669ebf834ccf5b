// The settings document (`product`).

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/settings_document.hpp"

namespace qb::test {
namespace {

using domain::check_settings_document;

// Every field but the id and status is fixed, so a difference between two entries after reading
// can come from their status alone.
json legacy_call(const std::string& id, const std::string& status) {
  return {{"id", id},
          {"name", "Dentist"},
          {"phone", "+14155550142"},
          {"goal", "Book"},
          {"status", status}};
}

TEST(SettingsDocument, ReadingCompletesPreferencesAndInterruptsLiveCalls) {
  // Each edit aims at one rule: "Calling" is rewritten as interrupted while "Completed" stays, a
  // holdMusic of "None" is dropped, and a plan that is already set must survive the filling in of
  // defaults.
  json doc = edited(settings_document(),
                    {set("/calls", {legacy_call("c1", "Calling"), legacy_call("c2", "Completed")}),
                     set("/preferences/holdMusic", "None"), set("/preferences/plan", "Plus")});
  auto result = check_settings_document(doc);
  ASSERT_TRUE(result.ok()) << result.error;
  const json& out = *result.value;
  EXPECT_EQ(out["calls"][0]["status"], "Interrupted");
  EXPECT_EQ(out["calls"][1]["status"], "Completed");
  EXPECT_FALSE(out["preferences"].contains("holdMusic"));
  EXPECT_EQ(out["preferences"]["plan"], "Plus");
  EXPECT_EQ(out["preferences"]["leaveVoicemail"], true);  // a default filled in
  EXPECT_EQ(out["preferences"]["backgroundAudio"], "Default");
  EXPECT_EQ(out["preferences"]["account"]["carrier"], "");

  // With the whole preferences object gone, reading still succeeds and yields exactly the default
  // set.
  auto bare = check_settings_document(edited(settings_document(), {drop("/preferences")}));
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ((*bare.value)["preferences"], domain::default_preferences());
}

}  // namespace
}  // namespace qb::test
