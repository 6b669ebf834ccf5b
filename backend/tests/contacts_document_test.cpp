// The contacts document.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/contacts_document.hpp"

namespace qb::test {
namespace {

using domain::check_contacts_document;

json two_contacts() {
  return json::array({contact("c1", "+1 (415) 555-0142", "Maya Chen"),
                      contact("c2", "+44 20 7946 0123", "Zo\u00eb")});
}

TEST(ContactsDocument, ReadingRecordsNoCallsAndLimitsTheList) {
  // The write is accepted, yet the unsupported choice comes back replaced, so the validator
  // normalises this member instead of refusing the document.
  auto result =
      check_contacts_document(edited(two_contacts(), {set("/0/rule/recording", "Record")}));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ((*result.value)[0]["rule"]["recording"], "Don\u2019t record");

  // The suffixes run from 1000 to 2000, always four digits, so every id and number differs and
  // only the length can cause the refusal.
  json many = json::array();
  for (int i = 0; i < 1001; ++i)
    many.push_back(contact("c" + std::to_string(i), "+1415555" + std::to_string(1000 + i)));
  EXPECT_FALSE(check_contacts_document(many).ok());
  many.erase(many.end() - 1);
  EXPECT_TRUE(check_contacts_document(many).ok()) << check_contacts_document(many).error;
}

}  // namespace
}  // namespace qb::test
