// The contacts document.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/contacts_document.hpp"

namespace qb::test {
namespace {

using domain::check_contacts_document;

json two_contacts() {
  return json::array({contact("c1", "+1 (415) 555-0142", "Maya Chen"), contact("c2", "+44 20 7946 0123", "Zo\u00eb")});
}

TEST(ContactsDocument, ValidationTable) {
  run_cases(two_contacts(), {
      {"the same digits written differently", {set("/1/phone", "14155550142")}, "contacts[1].phone"},
      {"a phone of five digits", {set("/0/phone", "55501")}, "contacts[0].phone"},
      {"a phone with a letter", {set("/0/phone", "+1 415 555 014x")}, "contacts[0].phone"},
      {"a phone of 31 characters", {set("/0/phone", "+1 415 555 0142" + std::string(16, ' '))}, "contacts[0].phone"},
      {"a blank name", {set("/0/name", "   ")}, "contacts[0].name"},
      {"a name of 101 characters", {set("/0/name", std::string(101, 'n'))}, "contacts[0].name"},
      {"an id with a space", {set("/0/id", "c 1")}, "contacts[0].id"},
      {"ids repeat", {set("/1/id", "c1")}, "contacts[1].id"},
      {"no days", {set("/0/rule/days", json::array())}, "contacts[0].rule.days"},
      {"days in the order chosen", {set("/0/rule/days", {"Friday", "Monday"})}, ""},
      {"a day twice", {set("/0/rule/days", {"Friday", "Friday"})}, "contacts[0].rule.days[1]"},
      {"a day abbreviated", {set("/0/rule/days", {"Fri"})}, "contacts[0].rule.days[0]"},
      {"equal times all day", {set("/0/rule/start", "09:00"), set("/0/rule/end", "09:00")}, ""},
      {"equal times not all day", {set("/0/rule/allDay", false), set("/0/rule/start", "09:00"), set("/0/rule/end", "09:00")},
       "contacts[0].rule.end"},
      {"overnight 22:00 to 06:00", {set("/0/rule/allDay", false), set("/0/rule/start", "22:00"), set("/0/rule/end", "06:00")}, ""},
      {"start 9:00", {set("/0/rule/start", "9:00")}, "contacts[0].rule.start"},
      {"timezone unknown", {set("/0/rule/timezone", "Atlantis/Capital")}, "contacts[0].rule.timezone"},
      {"action unknown", {set("/0/rule/action", "Forward calls")}, "contacts[0].rule.action"},
      {"assistant empty", {set("/0/rule/assistant", "")}, "contacts[0].rule.assistant"},
      {"transfer to me", {set("/0/rule/transfer", "Me")}, ""},
      {"transfer to another contact", {set("/0/rule/transfer", "c2")}, ""},
      {"transfer to itself", {set("/0/rule/transfer", "c1")}, "contacts[0].rule.transfer"},
      {"transfer to no contact", {set("/0/rule/transfer", "c9")}, "contacts[0].rule.transfer"},
      {"recording Record is read back", {set("/0/rule/recording", "Record")}, ""},
      {"recording with a straight apostrophe", {set("/0/rule/recording", "Don't record")}, "contacts[0].rule.recording"},
      {"music unknown", {set("/0/rule/music", "Jazz")}, "contacts[0].rule.music"},
      {"background Office ambience", {set("/0/rule/background", "Office ambience")}, ""},
      {"typing missing", {drop("/0/rule/typing")}, "contacts[0].rule.typing is missing"},
      {"messages Always", {set("/0/rule/messages", "Always")}, ""},
      {"not a list", {set("", json::object())}, "must be a list"},
  }, check_contacts_document);
}

TEST(ContactsDocument, ReadingRecordsNoCallsAndLimitsTheList) {
  auto result = check_contacts_document(edited(two_contacts(), {set("/0/rule/recording", "Record")}));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ((*result.value)[0]["rule"]["recording"], "Don\u2019t record");

  json many = json::array();
  for (int i = 0; i < 1001; ++i) many.push_back(contact("c" + std::to_string(i), "+1415555" + std::to_string(1000 + i)));
  EXPECT_FALSE(check_contacts_document(many).ok());
  many.erase(many.end() - 1);
  EXPECT_TRUE(check_contacts_document(many).ok()) << check_contacts_document(many).error;
}

}  // namespace
}  // namespace qb::test
