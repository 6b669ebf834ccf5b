/*
 * Holds the two fixed HTML pages shown after the redirect and wraps the chosen one in a complete
 * HTTP response. answer_response gets the page from answer_page_html and measures that same text
 * for its headers, so a page can be edited without touching anything else. Nothing from the
 * request is inserted into either page.
 */
#include "oauth/answer_page.hpp"

namespace qb::oauth {

namespace {

// Both pages share the layout; they differ in the card's border, the heading colour and the
// close-tab script.
constexpr std::string_view kSignedInPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorbell Sign-In</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #010511; color: #fafafa; font-family: system-ui, sans-serif; }
.card { box-sizing: border-box; max-width: 360px; margin: 16px; padding: 28px 32px; background: #0b1329; border: 1px solid rgba(255, 255, 255, 0.12); border-radius: 20px; text-align: center; }
h1 { margin: 0 0 8px; font-size: 20px; font-weight: 600; }
p { margin: 0; font-size: 14px; line-height: 1.5; color: #a1a1aa; }
</style>
</head>
<body>
<main class="card">
<h1>Signed in to Quorbell</h1>
<p>You can close this tab and return to the Quorbell app.</p>
</main>
<script>window.close();</script>
</body>
</html>
)html";

// This page has no script, so the tab stays open and the message can be read.
constexpr std::string_view kCancelledPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quorbell Sign-In</title>
<style>
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #010511; color: #fafafa; font-family: system-ui, sans-serif; }
.card { box-sizing: border-box; max-width: 360px; margin: 16px; padding: 28px 32px; background: #0b1329; border: 1px solid rgba(239, 68, 68, 0.3); border-radius: 20px; text-align: center; }
h1 { margin: 0 0 8px; font-size: 20px; font-weight: 600; color: #fca5a5; }
p { margin: 0; font-size: 14px; line-height: 1.5; color: #a1a1aa; }
</style>
</head>
<body>
<main class="card">
<h1>Sign-in cancelled</h1>
<p>Return to the Quorbell app to try again.</p>
</main>
</body>
</html>
)html";

}  // namespace

// The returned view points at a constant that lives as long as the program, so it never dangles.
// Any value other than kSignedIn selects the cancelled page.
std::string_view answer_page_html(AnswerPage page) {
  return page == AnswerPage::kSignedIn ? kSignedInPage : kCancelledPage;
}

std::string answer_response(AnswerPage page) {
  const std::string_view html = answer_page_html(page);
  // Both pages go out with status 200. Content-Length must count bytes, which html.size() does,
  // even if a page gains non-ASCII text; a wrong count would cut the page short or leave the
  // browser waiting.
  std::string out =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(html.size()) +
      "\r\n"
      "Connection: close\r\n"
      "\r\n";
  out.append(html);
  return out;
}

}  // namespace qb::oauth
