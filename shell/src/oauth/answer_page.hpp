#pragma once
// The page the browser shows after the redirect, and the HTTP response that carries it.

#include <string>
#include <string_view>

namespace qb::oauth {

enum class AnswerPage {
  kSignedIn,   // the redirect carried a code; the page tries to close its tab
  kCancelled,  // no code (the user declined, or the request was not a redirect)
};

// A complete, self-contained HTML document (inline style and script only).
std::string_view answer_page_html(AnswerPage page);

// The exact bytes written to the browser: status line, Content-Type, Content-Length,
// Connection: close, an empty line and the page.
std::string answer_response(AnswerPage page);

}  // namespace qb::oauth
