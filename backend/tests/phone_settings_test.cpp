// The phone settings record of an agent.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/phone_settings.hpp"

namespace qb::test {
namespace {

using domain::check_phone_settings;
using domain::default_phone_settings;

TEST(PhoneSettings, DefaultRecordAndItsEdgeCases) {
  std::vector<Case> cases = {
      // Optional fields may be missing; the others may not.
      {"without the five optional fields",
       {drop("/recordCalls"), drop("/calendarBooking"), drop("/calendarId"),
        drop("/appointmentMinutes"), drop("/knowledgeIds")},
       ""},
      {"without leaveVoicemail", {drop("/leaveVoicemail")}, "leaveVoicemail is missing"},
      {"without timezone", {drop("/timezone")}, "timezone is missing"},
      {"a member outside the table", {set("/ringtone", "bell")}, "ringtone is not a phone setting"},
      {"holdMusic None is accepted", {set("/holdMusic", "None")}, ""},
      {"holdMusic of another value", {set("/holdMusic", "Jazz")}, "holdMusic"},
      {"knowledgeSelectionRevision", {set("/knowledgeSelectionRevision", "rev-2")}, ""},
      {"knowledgeSelectionRevision with a space", {set("/knowledgeSelectionRevision", "rev 2")},
       "knowledgeSelectionRevision"},
      {"version 2", {set("/version", 2)}, "version must be 1"},
      {"version as text", {set("/version", "1")}, "version must be 1"},
      // Numbers: empty or in normal form, and not the same twice.
      {"business number in E.164", {set("/businessNumber", "+442079460123")}, ""},
      {"business number with spaces", {set("/businessNumber", "+44 20 7946 0123")}, "businessNumber"},
      {"handoff number without +", {set("/handoffNumber", "4155550142")}, "handoffNumber"},
      {"business equals handoff", {set("/businessNumber", "+14155550142"), set("/handoffNumber", "+14155550142")},
       "must differ"},
      {"both numbers empty", {set("/businessNumber", ""), set("/handoffNumber", "")}, ""},
      // Enumerations.
      {"country ID", {set("/country", "ID")}, ""},
      {"country FR", {set("/country", "FR")}, "country"},
      {"numberType toll-free", {set("/numberType", "toll-free")}, ""},
      {"numberType landline", {set("/numberType", "landline")}, "numberType"},
      {"method porting", {set("/method", "porting")}, ""},
      {"makingCalls in lower case", {set("/makingCalls", "never")}, "makingCalls"},
      {"fallback handoff", {set("/fallback", "handoff")}, ""},
      {"transfer unknown", {set("/transfer", "Hang up")}, "transfer"},
      {"backgroundAudio office", {set("/backgroundAudio", "office")}, ""},
      {"backgroundAudio cafe", {set("/backgroundAudio", "cafe")}, "backgroundAudio"},
      {"incoming unknown", {set("/incoming", "Answer some calls")}, "incoming"},
      // Booleans.
      {"urgentOnly as text", {set("/urgentOnly", "true")}, "urgentOnly must be true or false"},
      {"recordCalls null", {set("/recordCalls", nullptr)}, "recordCalls"},
      {"booking needs calendar access", {set("/calendarBooking", true)}, "calendarBooking"},
      {"booking with calendar access", {set("/calendarBooking", true), set("/calendarAccess", true)}, ""},
      // Business tools.
      {"calendarId blank", {set("/calendarId", "  ")}, "calendarId"},
      {"appointment 5 minutes", {set("/appointmentMinutes", 5)}, ""},
      {"appointment 240 minutes", {set("/appointmentMinutes", 240)}, ""},
      {"appointment 4 minutes", {set("/appointmentMinutes", 4)}, "appointmentMinutes"},
      {"appointment 241 minutes", {set("/appointmentMinutes", 241)}, "appointmentMinutes"},
      {"appointment 30.5 minutes", {set("/appointmentMinutes", 30.5)}, "appointmentMinutes"},
      {"knowledge ids", {set("/knowledgeIds", {"k1", "k_2", "K-3"})}, ""},
      {"knowledge id twice", {set("/knowledgeIds", {"k1", "k1"})}, "knowledgeIds[1] is listed twice"},
      {"knowledge id with a dot", {set("/knowledgeIds", {"k.1"})}, "knowledgeIds[0]"},
      {"no knowledge ids", {set("/knowledgeIds", json::array())}, ""},
      // Text fields.
      {"carrier of 200 characters", {set("/carrier", std::string(200, 'c'))}, ""},
      {"carrier of 201 characters", {set("/carrier", std::string(201, 'c'))}, "carrier"},
      {"timezone of the database", {set("/timezone", "Asia/Jakarta")}, ""},
      {"timezone unknown", {set("/timezone", "Mars/Olympus")}, "timezone"},
      {"quietStart 07:00", {set("/quietStart", "07:00")}, ""},
      {"quietEnd 23:59", {set("/quietEnd", "23:59")}, ""},
      {"quietStart 7:00", {set("/quietStart", "7:00")}, "quietStart"},
      {"quietEnd 24:00", {set("/quietEnd", "24:00")}, "quietEnd"},
  };
  json many = json::array();
  for (int i = 0; i < 101; ++i) many.push_back("k" + std::to_string(i));
  cases.push_back({"101 distinct knowledge ids", {set("/knowledgeIds", many)}, "knowledgeIds"});
  run_cases(default_phone_settings(), cases, check_phone_settings);
}

TEST(PhoneSettings, RefusesWhatIsNoRecord) {
  for (const json& v : {json::array(), json("phone"), json(nullptr), json(1)}) {
    EXPECT_FALSE(check_phone_settings(v).ok()) << v.dump();
  }
}

}  // namespace
}  // namespace qb::test
