/*
 * Assembles a complete page as one string, with the styles inline so that no second request is
 * needed; the title is escaped separately for the title element and the heading, while the body is
 * copied unchanged between the heading and the closing line, which leaves callers to escape every
 * outside value they put into it.
 */
#include "api/page_layout.hpp"

#include "util/text.hpp"

namespace qb::api {

std::string local_page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
         text::html_escape(title) +
         " | Quorbell</title><style>body{font-family:system-ui,sans-serif;background:#010511;"
         "color:#e8eaf2;margin:0;line-height:1.5}main{max-width:34rem;margin:4rem auto;"
         "background:#0d1324;border-radius:10px;padding:2rem}h1{font-size:1.4rem;margin-top:0}"
         "a{color:#8ab4ff}label{display:block;margin:.8rem 0 .2rem}input{font:inherit;width:100%;"
         "box-sizing:border-box;padding:.5rem}button{font:inherit;margin-top:1rem;padding:.5rem "
         "1rem;cursor:pointer}.muted{color:#9aa3b8;font-size:.9rem}</style></head><body><main>"
         "<h1>" +
         text::html_escape(title) + "</h1>" + body +
         "<p class=\"muted\">Served by your local Quorbell service.</p></main></body></html>";
}

}  // namespace qb::api
