// The public web site's pages that the client links to (terms, privacy, pricing, download, the
// AI app guide). This service runs on the user's own computer, so each page says so and tells
// what the page means here instead of pretending to be the hosted site.

#include <array>

#include "api/page_layout.hpp"
#include "api/services.hpp"

namespace qb::api {

namespace {

struct PublicPage {
  const char* path;
  const char* title;
  const char* body;
};

constexpr std::array kPublicPages = {
    PublicPage{"/terms", "Terms",
               "<p>This is the local Quorbell service, running on this computer only. It stands in "
               "for the hosted service, so there are no terms of service to agree to here.</p>"
               "<p>Accounts made here exist in this service's data folder and nowhere else; "
               "nothing you do here is sent to anyone.</p>"},
    PublicPage{"/privacy", "Privacy Policy",
               "<p>This is the local Quorbell service, running on this computer only.</p>"
               "<p>It keeps your account, agents, conversations and files in its own data folder "
               "on this computer. E-mails go to a local outbox, and Google sign-in, the "
               "assistant and the phone network are local simulations: no data leaves this "
               "computer.</p>"},
    PublicPage{"/pricing", "Pricing",
               "<p>This is the local Quorbell service, running on this computer only. It has no "
               "billing: no plan can be bought here and nothing is ever charged.</p>"},
    PublicPage{"/download", "Download Quorbell",
               "<p>This is the local Quorbell service, running on this computer only. It offers "
               "no downloads: the desktop client is built from its source on this computer.</p>"},
    PublicPage{"/mcp", "AI app connections",
               "<p>This is the local Quorbell service, running on this computer only. The guide "
               "to connecting AI apps belongs to the hosted site and is not part of this "
               "service.</p>"},
};

}  // namespace

void add_public_page_routes(http::Router& router, const Services&) {
  for (const auto& page : kPublicPages) {
    router.get(page.path, [&page](const http::Request&) {
      return http::Response::html(local_page(page.title, page.body));
    });
  }
}

}  // namespace qb::api
