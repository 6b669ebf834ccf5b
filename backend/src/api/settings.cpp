// /app/settings/authentication: the account's sign-in methods, and adding a first password to an
// account that signed up with Google only.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "http/errors.hpp"

namespace qb::api {

namespace {
constexpr http::RouteOptions kSignedIn{.session = true};
constexpr http::RouteOptions kPassword{
    .max_body = 16 * 1024, .session = true, .pool = http::Pool::Passwords};
}  // namespace

// The routes keep a reference to the services, which must therefore outlive the router. The inner
// handlers may capture locals by reference because signed_in runs them before it returns.
void add_settings_routes(http::Router& router, const Services& s) {
  router.get(
      "/app/settings/authentication",
      [&s](const http::Request& req) {
        return signed_in(s, req, [&](const Caller& caller) {
          const auto& user_id = caller.session.user_id;
          return http::Response::json({{"hasPassword", s.accounts.has_password(user_id)},
                                       {"hasGoogle", s.accounts.google_connected(user_id)},
                                       {"googleEnabled", true}});
        });
      },
      kSignedIn);

  router.post(
      "/app/settings/authentication",
      [&s](const http::Request& req) {
        // Parsed ahead of the session check, so a parsing failure thrown here would reach the
        // client instead of the 401.
        auto body = http::json_body(req);
        return signed_in(s, req, [&](const Caller& caller) {
          try {
            // Only AccountError is turned into an answer here; other exceptions pass on through
            // signed_in. The refusal is returned, not thrown, so signed_in sees an unsuccessful
            // answer and renews nothing.
            s.accounts.add_password(caller.session.user_id,
                                    http::string_field(body, "newPassword"));
            return http::Response::json({{"hasPassword", true}});
          } catch (const account::AccountError& e) {
            return account_error(e);
          }
        });
      },
      kPassword);
}

}  // namespace qb::api
