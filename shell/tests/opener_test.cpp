// Which URLs leave the shell for the system's handlers.

#include <gtest/gtest.h>

#include <fstream>

#include "services/encoding.hpp"
#include "services/opener.hpp"
#include "test_support.hpp"

namespace qb {
namespace {

// Sends links, file paths and encoded text through the opener and checks what gets past its rules.
// Commands run through the harness, whose fake platform records each link or file it is asked to
// show, so a refusal appears as an empty or unchanged record. The scheme parser and the decoding
// helpers are called directly.
struct UrlCase {
  const char* url;
  bool opens;
};

class OpenUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrl, OnlyTheFourSchemesReachThePlatform) {
  const UrlCase& c = GetParam();
  testing::TempDir home;
  testing::Harness h(home.path());
  auto o = h.call("plugin:opener|open_url", {{"url", c.url}});
  EXPECT_EQ(o.ok, c.opens) << o.error;
  // Asking the rule directly as well catches a command that decides differently from
  // is_openable_url.
  EXPECT_EQ(services::is_openable_url(c.url), c.opens);
  if (c.opens) {
    EXPECT_EQ(h.platform.opened, std::vector<std::string>{c.url});
  } else {
    EXPECT_TRUE(h.platform.opened.empty());
    EXPECT_EQ(o.error, "URL not allowed: only http, https, mailto and tel links can be opened");
  }
}

// The whole scheme must match, so httpx fails, and a bare https without a colon has no scheme at
// all. Upper case passes for http and https. White space is refused in several places: a space
// before the scheme, a tab inside it, a newline in the path.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenUrl,
    ::testing::Values(
        UrlCase{"https://quorbell.example/billing", true},
        UrlCase{"http://127.0.0.1:8731/x?y=1#z", true}, UrlCase{"HTTPS://EXAMPLE.COM", true},
        UrlCase{"hTtP://example.com", true}, UrlCase{"mailto:support@example.com?subject=Hi", true},
        UrlCase{"tel:+12025550123", true}, UrlCase{"TEL:+44 20", false},
        UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
        UrlCase{"data:text/html,<b>x</b>", false}, UrlCase{"quorbell://auth/callback", false},
        UrlCase{"smb://server/share", false}, UrlCase{"httpx://example.com", false},
        UrlCase{"https", false}, UrlCase{"//example.com", false}, UrlCase{"/usr/bin/xterm", false},
        UrlCase{" https://example.com", false}, UrlCase{"https://example.com/\nx", false},
        UrlCase{"ht\ttps://example.com", false}, UrlCase{"", false},
        UrlCase{"x-scheme-handler:https://a", false}));

TEST(OpenUrlOutcome, HandlerFailureAndChosenProgram) {
  testing::TempDir home;
  testing::Harness h(home.path());
  h.platform.open_error = "no handler";
  EXPECT_EQ(h.error("plugin:opener|open_url", {{"url", "https://example.com"}}),
            "no application could open the URL: no handler");
  EXPECT_EQ(
      h.error("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}),
      "opening with a chosen program is not supported");
  // The fake records the URL before it reports its failure, so the first call counts here; the one
  // naming a program is refused before it reaches the platform, which keeps the count at one.
  EXPECT_EQ(h.platform.opened.size(), 1u);
}

TEST(UriScheme, ParsesTheLeadingScheme) {
  struct Case {
    const char* uri;
    std::optional<std::string> scheme;
  };
  // The scheme comes back in lower case and must start with a letter: a+b-c.d is accepted, 1http
  // is not.
  for (const Case& c :
       {Case{"HTTPS://x", "https"}, Case{"a+b-c.d:rest", "a+b-c.d"}, Case{"1http:x", std::nullopt},
        Case{"no-colon", std::nullopt}, Case{":x", std::nullopt}, Case{"ht tp:x", std::nullopt}}) {
    EXPECT_EQ(services::uri_scheme(c.uri), c.scheme) << c.uri;
  }
}

TEST(RevealItem, ScopeCheckedThenShown) {
  testing::TempDir home;
  testing::Harness h(home.path());
  const auto file = h.services().dirs().data / "export.csv";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  h.ok("plugin:opener|reveal_item_in_dir", {{"path", file.string()}});
  EXPECT_EQ(h.platform.revealed, std::vector<std::filesystem::path>{file});
  EXPECT_EQ(h.error("plugin:opener|reveal_item_in_dir", {{"paths", {"/etc/passwd"}}}),
            "path not allowed: /etc/passwd");
  // Still one: the refused path was not handed to the platform.
  EXPECT_EQ(h.platform.revealed.size(), 1u);
}

TEST(Encoding, PercentDecodingAndUtf8Repair) {
  // Unlike form decoding, this leaves a plus as a plus.
  EXPECT_EQ(services::percent_decode("%2Fa%20b+c%C3%A9"), "/a b+c\xC3\xA9");
  // A broken escape fails the whole text, and so does a NUL byte, even a correctly written %00.
  for (const char* bad : {"%", "%2", "%zz", "a%00b"}) {
    EXPECT_EQ(services::percent_decode(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(services::to_valid_utf8("ok\xC3\xA9"), "ok\xC3\xA9");
  EXPECT_EQ(services::to_valid_utf8("a\xFF"
                                    "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(services::to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qb
