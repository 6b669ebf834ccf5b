// Which numbers can be ported, and the porting form's member rules.

#include <gtest/gtest.h>

#include "data/porting_form.hpp"

namespace qb::test {
namespace {

// For one US number the saved type decides the line: +12025550123 is geographic, mobile or
// non-geographic as it is saved, while 800 and 888 numbers are toll-free even when saved as local
// or mobile. In the UK the digits win: +441134960000 saved as mobile is still geographic. A number
// from elsewhere gets its calling code, here +62, in place of a country code.
TEST(PortingRules, OnlyUsAndUkGeographicAndMobileNumbersArePortable) {
  struct Case {
    const char* number;
    const char* type;  // the saved numberType
    bool eligible;
    const char* country;
    const char* line;
  };
  for (const auto& c : std::vector<Case>{
           {"+12025550123", "local", true, "US", "geographic"},
           {"+12025550123", "mobile", true, "US", "mobile"},
           {"+12025550123", "national", false, "US", "non-geographic"},
           {"+18005550123", "local", false, "US", "toll-free"},
           {"+18885550123", "mobile", false, "US", "toll-free"},
           {"+442079460123", "local", true, "GB", "geographic"},
           {"+441134960000", "mobile", true, "GB", "geographic"},
           {"+447700900123", "local", true, "GB", "mobile"},
           {"+447000123456", "mobile", false, "GB", "non-geographic"},  // personal numbering
           {"+448001234567", "toll-free", false, "GB", "toll-free"},
           {"+443001234567", "national", false, "GB", "non-geographic"},
           {"+622155501234", "local", false, "+62", "unknown"},
       }) {
    auto p = data::check_portability(c.number, c.type);
    EXPECT_EQ(p.eligible, c.eligible) << c.number << " " << c.type;
    EXPECT_EQ(p.country, c.country) << c.number;
    EXPECT_EQ(p.line_type, c.line) << c.number << " " << c.type;
    // A refusal must come with a reason and an acceptance without one.
    EXPECT_EQ(p.reason.empty(), c.eligible) << c.number;
  }
}

TEST(PortingRules, PasscodesNeedBothMembersAsShortTexts) {
  using nlohmann::json;
  // The result is truthy when there is an error, so EXPECT_FALSE means accepted: an empty pac
  // passes, but a missing one does not.
  EXPECT_FALSE(data::porting_secrets_error({{"pin", "1234"}, {"pac", ""}}));
  EXPECT_TRUE(data::porting_secrets_error({{"pin", "1234"}}));
  EXPECT_TRUE(data::porting_secrets_error({{"pin", 1234}, {"pac", ""}}));
  // 101 characters is already too long.
  EXPECT_TRUE(data::porting_secrets_error({{"pin", std::string(101, '1')}, {"pac", ""}}));
  EXPECT_TRUE(data::porting_secrets_error({{"pin", ""}, {"pac", ""}, {"code", "x"}}));
  EXPECT_TRUE(data::porting_secrets_error(json::array()));
  EXPECT_FALSE(data::porting_form_error(data::default_porting_form()));
}

}  // namespace
}  // namespace qb::test
