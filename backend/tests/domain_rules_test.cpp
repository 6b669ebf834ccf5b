// Text measurement, phone numbers, times and time zones as the document validators see them.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/phone_numbers.hpp"
#include "domain/rules.hpp"
#include "domain/time_zones.hpp"

namespace qb::test {
namespace {

using namespace qb::domain;

TEST(TextRules, CountUtf16UnitsAndTrimTheWebViewsWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t length;
    std::string trimmed;
  } cases[] = {
      {"abc", 3, "abc"},
      {"Zo\u00eb", 3, "Zo\u00eb"},             // two bytes, one unit
      {"\u20ac5", 2, "\u20ac5"},               // three bytes, one unit
      {"\U0001F600", 2, "\U0001F600"},         // four bytes, a surrogate pair
      {" \t\u00a0x y\u3000\ufeff", 8, "x y"},  // no-break, ideographic space, BOM
      {"\u2003\u2028", 2, ""},                 // em space and line separator only
      {"\u200b", 1, "\u200b"},                 // zero-width space is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_length(c.text), c.length);
    EXPECT_EQ(trim_text(c.text), c.trimmed);
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
  }
  // The 60-character agent name limit counts an emoji twice.
  auto name = [](std::size_t emoji) { return json(repeat("\U0001F600", emoji)); };
  EXPECT_NO_THROW(expect_string(name(30), "name", 0, 60));
  EXPECT_THROW(expect_string(name(31), "name", 0, 60), Invalid);
}

TEST(PhoneRules, ContactPhoneTextHoldsSevenToFifteenDigits) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"+1 (415) 555-0142", true}, {"  415.555.0142 ", true},
      {"5550142", true},           {"555014", false},  // six digits
      {"1234567890123456", false},                     // sixteen digits
      {"+1 415 555 014x", false},                      // a letter
      {"1+4155550142", false},                         // "+" only in front
      {"+1 415/555/0142", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_phone_text(c.text), c.valid);
  }
  EXPECT_EQ(phone_digits("+1 (415) 555-0142"), "14155550142");
}

TEST(TimeRules, TwoDigitTwentyFourHourTimes) {
  for (const char* ok : {"00:00", "07:00", "23:59", "12:30"}) EXPECT_TRUE(is_time_of_day(ok)) << ok;
  for (const char* bad : {"7:00", "24:00", "23:60", "07:5", "0700", "07-00", " 07:00", ""}) {
    EXPECT_FALSE(is_time_of_day(bad)) << bad;
  }
}

TEST(TimeRules, ZoneNamesOfTheZoneDatabaseInAnyCase) {
  for (const char* ok : {"UTC", "Europe/London", "america/new_york", "Asia/Kolkata",
                         "America/Argentina/Buenos_Aires", "US/Pacific", "Etc/GMT+5"}) {
    EXPECT_TRUE(is_time_zone(ok)) << ok;
  }
  for (const char* bad : {"", "Mars/Olympus", "Europe", "Europe/", "../etc/passwd",
                          "posix/Europe/London", "localtime", "iso3166.tab", "+01:00"}) {
    EXPECT_FALSE(is_time_zone(bad)) << bad;
  }
}

TEST(NumberRules, WholeNumbersAsTheWebViewSeesThem) {
  EXPECT_TRUE(is_integral(json(30)));
  EXPECT_TRUE(is_integral(json::parse("30.0")));
  EXPECT_FALSE(is_integral(json(30.5)));
  EXPECT_FALSE(is_integral(json("30")));
  EXPECT_FALSE(is_integral(json(true)));
}

}  // namespace
}  // namespace qb::test
