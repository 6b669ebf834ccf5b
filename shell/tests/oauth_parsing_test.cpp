// Text handling of the sign-in receiver: query encoding, redirect decoding, the answer pages.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "oauth/answer_page.hpp"
#include "oauth/callback_request.hpp"
#include "oauth/percent.hpp"
#include "oauth/utf8.hpp"

namespace qb::oauth {
namespace {

using namespace std::string_literals;

// Pins the text rules of the sign-in exchange, from writing a query value to reading the redirect
// and answering the browser. The encoding, decoding and repair tables share one row type, and the
// request table then meets the same decoding rules inside a whole HTTP request. The page tests
// check the HTML first, then that the response wraps exactly that HTML. The constant below is the
// UTF-8 form of U+FFFD, which stands in for bytes that are not valid UTF-8.
constexpr const char* kFffd = "\xEF\xBF\xBD";

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
// GoogleTest accepts only letters, digits and underscores in these names, and no duplicates within
// a table, so row names are written as single words.
std::string case_name(const testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class PercentEncode : public testing::TestWithParam<TextCase> {};

TEST_P(PercentEncode, EncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(percent_encode(GetParam().input), GetParam().expected);
}

// Each byte is escaped by itself, in upper-case hex: the two bytes C3 A9 of one accented letter
// give %C3%A9. A plus must become %2B because form decoding reads a bare plus as a space. The
// control row needs the s suffix: it starts with a NUL, and without the suffix the input would be
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncode,
    testing::Values(
        TextCase{"ScopeSpacesBecomePercent20", "openid email profile", "openid%20email%20profile"},
        TextCase{"UnreservedKept", "AZaz09-._~", "AZaz09-._~"},
        TextCase{"RedirectUri", "http://127.0.0.1:4321/callback",
                 "http%3A%2F%2F127.0.0.1%3A4321%2Fcallback"},
        TextCase{"FormSignificantCharacters", "a+b=c&d?e#f%", "a%2Bb%3Dc%26d%3Fe%23f%25"},
        TextCase{"Utf8BytesUpperCaseHex", "caf\xC3\xA9", "caf%C3%A9"},
        TextCase{"ControlAndHighBytes", "\x00\x1f\x7f\xff"s, "%00%1F%7F%FF"},
        TextCase{"Empty", "", ""}),
    case_name);

class FormDecode : public testing::TestWithParam<TextCase> {};

TEST_P(FormDecode, FollowsFormRules) {
  EXPECT_EQ(form_decode(GetParam().input), GetParam().expected);
}

// A percent sign counts as an escape only with two hex digits after it; otherwise it is kept and
// reading goes on at the very next character. So %%41 gives %A, and %+1 gives a percent, a space
// and 1. UTF-8 is judged on the decoded bytes together: E2 82 AC is one character, while the
// cut-off F0 9F 98 becomes one replacement. C0 cannot start a character and AF cannot stand alone,
// hence two for that row.
INSTANTIATE_TEST_SUITE_P(
    Table, FormDecode,
    testing::Values(
        TextCase{"EncodedSlash", "4%2F0AeX", "4/0AeX"},
        TextCase{"LowerCaseHex", "4%2f0AeX", "4/0AeX"}, TextCase{"PlusIsSpace", "a+b", "a b"},
        TextCase{"EncodedPlusStaysPlus", "a%2Bb", "a+b"},
        TextCase{"TrailingPercent", "abc%", "abc%"},
        TextCase{"PercentAndOneHexDigitAtEnd", "abc%4", "abc%4"},
        TextCase{"PercentWithNonHexKeepsAll", "%zz1", "%zz1"},
        TextCase{"PercentWithOneHexThenNonHex", "%4g", "%4g"},
        TextCase{"LiteralPercentThenEscape", "%%41", "%A"},
        TextCase{"PlusInsideMalformedEscape", "%+1", "% 1"},
        TextCase{"MultiByteCharacter", "%E2%82%AC", "\xE2\x82\xAC"},
        TextCase{"RawUtf8Kept", "caf\xC3\xA9", "caf\xC3\xA9"},
        TextCase{"InvalidByteReplaced", "%FF", kFffd},
        TextCase{"TruncatedSequenceIsOneReplacement", "a%F0%9F%98b", "a"s + kFffd + "b"},
        TextCase{"OverlongIsTwoReplacements", "%C0%AF", kFffd + ""s + kFffd},
        TextCase{"SurrogateIsThreeReplacements", "%ED%A0%80", kFffd + ""s + kFffd + kFffd},
        TextCase{"NulByte", "a%00b", "a\0b"s}, TextCase{"Empty", "", ""}),
    case_name);

class Utf8Lossy : public testing::TestWithParam<TextCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

// E2 82 at the end is a valid beginning, so it gives one replacement. After F4 the next byte may
// be at most 8F, so F4 90 80 80 gives four, while F4 8F BF BF is U+10FFFF and stays. The byte that
// breaks a sequence is not swallowed, which is why the parenthesis after E2 survives. The empty
// string object is there because two C strings cannot be added.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    testing::Values(TextCase{"Ascii", "GET / HTTP/1.1", "GET / HTTP/1.1"},
                    TextCase{"FourByteKept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    TextCase{"LoneContinuation", "a\x80z", "a"s + kFffd + "z"},
                    TextCase{"LeadFollowedByAscii", "\xE2(", kFffd + "("s},
                    TextCase{"TruncatedAtEnd", "ok\xE2\x82", "ok"s + kFffd},
                    TextCase{"AboveMaxCodePoint", "\xF4\x90\x80\x80",
                             kFffd + ""s + kFffd + kFffd + kFffd},
                    TextCase{"InvalidLeadBytes", "\xC1\xF5", kFffd + ""s + kFffd},
                    TextCase{"LargestCodePointKept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
    case_name);

struct RequestCase {
  const char* name;
  std::string request;
  CallbackQuery expected;
};

std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

class ParseCallbackRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(ParseCallbackRequest, ExtractsCodeAndError) {
  const CallbackQuery got = parse_callback_request(GetParam().request);
  // Both fields are optional, so an absent key and an empty value stay distinct: /cb?code&error
  // must give two empty strings, /callback without a query two nullopts.
  EXPECT_EQ(got.code, GetParam().expected.code);
  EXPECT_EQ(got.error, GetParam().expected.error);
}

// Starts with the space that ends the request target, so a row can append it directly to its URL.
const std::string kHeaders = " HTTP/1.1\r\nHost: 127.0.0.1:4321\r\nAccept: */*\r\n\r\n";

// The target is the second word of the first line, and its query is the text between the first and
// second question marks: /cb?code=a?error=b yields code a and no error. A piece splits at its
// first equals sign, so code=a=b keeps a=b. Only values are decoded, so co%64e is not taken for
// code. C2 A0 is a no-break space and ends the target too. Some literals are split before b
// because the hex escape would otherwise take in that letter.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCallbackRequest,
    testing::Values(
        RequestCase{"Code",
                    "GET /callback?code=4%2F0Ab+c&scope=email" + kHeaders,
                    {"4/0Ab c", std::nullopt}},
        RequestCase{"Error",
                    "GET /callback?error=access_denied" + kHeaders,
                    {std::nullopt, "access_denied"}},
        RequestCase{"CodeAndError", "GET /callback?code=c1&error=e1" + kHeaders, {"c1", "e1"}},
        RequestCase{"AnyPathAndMethod",
                    "POST /not/the/callback?code=x HTTP/1.0\r\n\r\n",
                    {"x", std::nullopt}},
        RequestCase{"NoQuery", "GET /callback" + kHeaders, {}},
        RequestCase{"NoTarget", "GET\r\n\r\n", {}}, RequestCase{"NothingRead", "", {}},
        RequestCase{"SecondQuestionMarkEndsQuery",
                    "GET /cb?code=a?error=b" + kHeaders,
                    {"a", std::nullopt}},
        RequestCase{"KeyAfterSecondQuestionMarkIgnored", "GET /cb?x=1?code=2" + kHeaders, {}},
        RequestCase{
            "LastOccurrenceWins", "GET /cb?code=a&error=x&code=b&error=y" + kHeaders, {"b", "y"}},
        RequestCase{"KeysAreCaseSensitive", "GET /cb?Code=a&CODE=b&Error=c" + kHeaders, {}},
        RequestCase{"KeysAreNotDecoded", "GET /cb?co%64e=a" + kHeaders, {}},
        RequestCase{"PieceWithoutEqualsHasEmptyValue", "GET /cb?code&error" + kHeaders, {"", ""}},
        RequestCase{"ValueKeepsLaterEquals", "GET /cb?code=a=b" + kHeaders, {"a=b", std::nullopt}},
        RequestCase{"EmptyPiecesSkipped", "GET /cb?&&code=z&" + kHeaders, {"z", std::nullopt}},
        RequestCase{
            "OnlyFirstLineCounts", "GET /cb HTTP/1.1\r\nReferer: http://x/?code=evil\r\n\r\n", {}},
        RequestCase{
            "LeadingAndTabWhiteSpace", "  GET\t/cb?code=t\tHTTP/1.1\n", {"t", std::nullopt}},
        RequestCase{"UnicodeWhiteSpaceSplits",
                    "GET /cb?code=a\xC2\xA0"
                    "b HTTP/1.1\r\n",
                    {"a", std::nullopt}},
        RequestCase{"InvalidUtf8InTargetReplaced",
                    "GET /cb?code=a\xFF"
                    "b HTTP/1.1\r\n",
                    {"a"s + kFffd + "b", std::nullopt}},
        RequestCase{"BareLineFeedEndsFirstLine", "GET\n/cb?code=x HTTP/1.1\n", {}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// The two lists come on top of the checks made for both pages; absent holds marks of the other
// page, so a mix-up of the two shows.
struct PageCase {
  const char* name;
  AnswerPage page;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

std::ostream& operator<<(std::ostream& os, const PageCase& c) { return os << c.name; }

class AnswerPages : public testing::TestWithParam<PageCase> {};

TEST_P(AnswerPages, CarriesItsTextsAndStyleAndNothingExternal) {
  const std::string html(answer_page_html(GetParam().page));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
  const std::vector<std::string> common = {"<title>Quorbell Sign-In</title>",
                                           "background: #010511",
                                           "color: #fafafa",
                                           "sans-serif",
                                           "background: #0b1329",
                                           "border-radius: 20px",
                                           "padding: 28px 32px",
                                           "max-width: 360px",
                                           "font-size: 20px",
                                           "font-size: 14px",
                                           "color: #a1a1aa",
                                           "<meta charset=\"utf-8\">"};
  for (const auto& needle : common) EXPECT_NE(html.find(needle), std::string::npos) << needle;
  for (const auto& needle : GetParam().present) {
    EXPECT_NE(html.find(needle), std::string::npos) << needle;
  }
  for (const auto& needle : GetParam().absent) {
    EXPECT_EQ(html.find(needle), std::string::npos) << needle;
  }
  // Self-contained: nothing is fetched from anywhere.
  for (const char* external : {"http:", "https:", "src=", "href=", "url(", "@import", "//"}) {
    // The bare // also rules out protocol-relative addresses, and forbids // comments in the
    // page's own script or style.
    EXPECT_EQ(html.find(external), std::string::npos) << external;
  }
}

// The signed-in page carries the script that closes the tab; the cancelled page must have none, so
// that its message is not closed away. The numbers 255, 255, 255 and 239, 68, 68 come from the two
// border colours.
INSTANTIATE_TEST_SUITE_P(
    Pages, AnswerPages,
    testing::Values(PageCase{"SignedIn",
                             AnswerPage::kSignedIn,
                             {"<h1>Signed in to Quorbell</h1>",
                              "<p>You can close this tab and return to the Quorbell app.</p>",
                              "border: 1px solid rgba(255, 255, 255, 0.12)",
                              "<script>window.close();</script>"},
                             {"cancelled", "#fca5a5", "239, 68, 68"}},
                    PageCase{"Cancelled",
                             AnswerPage::kCancelled,
                             {"<h1>Sign-in cancelled</h1>",
                              "<p>Return to the Quorbell app to try again.</p>",
                              "border: 1px solid rgba(239, 68, 68, 0.3)", "color: #fca5a5"},
                             {"<script", "Signed in", "255, 255, 255"}}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(AnswerResponse, FramesThePageWithTheFixedHeadersInOrder) {
  for (const AnswerPage page : {AnswerPage::kSignedIn, AnswerPage::kCancelled}) {
    // The length is taken from the page in bytes, as Content-Length requires, so a change of
    // wording needs no edit here. Changing a header, the order or the blank line does.
    const std::string html(answer_page_html(page));
    EXPECT_EQ(answer_response(page),
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: text/html; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(html.size()) +
                  "\r\n"
                  "Connection: close\r\n"
                  "\r\n" +
                  html);
  }
}

}  // namespace
}  // namespace qb::oauth
