// The browser pages behind the web links of e-mails: /verify-email and /reset-password. Each
// GET only shows a form, so that a mail scanner that fetches links spends no token; the POST
// does the work.

#include "api/page_layout.hpp"
#include "api/services.hpp"
#include "config.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;

namespace {

// Carries the token from the link's address through the form to the POST. It comes from the query
// string, so it is escaped: a quotation mark in it would otherwise end the attribute and let the
// rest become markup.
std::string token_field(const std::string& token) {
  return "<input type=\"hidden\" name=\"token\" value=\"" + text::html_escape(token) + "\">";
}

// Escapes both parts, so callers pass a plain link and a plain label.
std::string open_app(const std::string& link, const std::string& label) {
  return "<p><a href=\"" + text::html_escape(link) + "\">" + text::html_escape(label) + "</a></p>";
}

}  // namespace

void add_page_routes(http::Router& router, const Services& s) {
  // A local string that the handlers capture by value, because they run long after this function
  // has returned. s is captured by reference and must outlive the router.
  const std::string scheme = config::kDeepLinkScheme;

  router.get("/verify-email", [&s](const Request& req) {
    auto token = text::trim(req.query_value("token").value_or(""));
    // Asks only whether the token could be used. A missing token has become an empty string and
    // takes the same path as a bad one, ending in a page with status 400.
    if (!s.accounts.verify_token_usable(token)) {
      return Response::html(
          local_page("Link expired",
                     "<p>This verification link is invalid or has expired. Sign in "
                     "with your e-mail address and password to get a new one.</p>"),
          400);
    }
    return Response::html(local_page(
        "Verify your email", "<form method=\"post\" action=\"/verify-email\">" +
                                 token_field(token) +
                                 "<p>Confirm the e-mail address of your Quorbell account.</p>"
                                 "<button type=\"submit\">Verify email address</button></form>"));
  });

  router.post(
      "/verify-email",
      [&s, scheme](const Request& req) {
        auto form = text::parse_form(req.body);
        try {
          // The call returns a value that goes into the app link as ott, so the button can
          // continue in the app. The page also offers the ordinary sign-in for a browser that
          // cannot open the app's links.
          auto ott = s.accounts.verify_email_in_browser(text::trim(form["token"]));
          return Response::html(local_page(
              "Email verified",
              "<p>Your e-mail address is verified.</p>" +
                  open_app(scheme + "://auth/callback/?ott=" + ott, "Open Quorbell and sign in") +
                  "<p class=\"muted\">Or sign in with your e-mail address and password in the "
                  "app.</p>"));
        } catch (const account::AccountError& e) {
          // The account error brings its own message and HTTP status. The message is escaped
          // because the page body is treated as markup.
          return Response::html(
              local_page("Link expired", "<p>" + text::html_escape(e.what()) + "</p>"), e.status());
        }
      },
      {.max_body = 8 * 1024});

  router.get("/reset-password", [&s, scheme](const Request& req) {
    auto token = text::trim(req.query_value("token").value_or(""));
    if (!s.accounts.reset_token_usable(token)) {
      return Response::html(
          local_page("Link expired",
                     "<p>This reset link is missing or expired. Request a new link "
                     "from the sign-in screen.</p>"),
          400);
    }
    // Offers two ways to finish with the same token: the app link or the form in this page. The
    // length limits on the field act in the browser alone; the POST handler passes the password on
    // without measuring it.
    return Response::html(local_page(
        "Choose a new password",
        open_app(scheme + "://reset-password?token=" + token, "Open in the Quorbell app") +
            "<form method=\"post\" action=\"/reset-password\">" + token_field(token) +
            "<label for=\"password\">New password</label><input id=\"password\" name=\"password\" "
            "type=\"password\" required minlength=\"8\" maxlength=\"128\" "
            "autocomplete=\"new-password\" placeholder=\"8+ characters\">"
            "<button type=\"submit\">Update password</button></form>"));
  });

  router.post("/reset-password",
              [&s](const Request& req) {
                auto form = text::parse_form(req.body);
                try {
                  // The token is trimmed, as copying a link can add spaces, but the password is
                  // passed exactly as typed because spaces may belong to it.
                  s.accounts.reset_password(text::trim(form["token"]), form["password"]);
                  return Response::html(
                      local_page("Password updated",
                                 "<p>Your password has been updated. You can now sign in to "
                                 "Quorbell with it.</p>"));
                } catch (const account::AccountError& e) {
                  // Unlike the expired-link page of the GET, this one shows the account error's
                  // own text, since a refusal here may concern the password as well as the token.
                  return Response::html(local_page("Password not changed",
                                                   "<p>" + text::html_escape(e.what()) + "</p>"),
                                        e.status());
                }
              },
              {.max_body = 8 * 1024, .pool = http::Pool::Passwords});
}

}  // namespace qb::api
