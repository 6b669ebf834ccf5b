// GET /api/auth/config: what the sign-in screens need before anyone is signed in.

#include "api/services.hpp"
#include "api/session_guard.hpp"

namespace qb::api {

void add_config_routes(http::Router& router, const Services& services) {
  router.get("/api/auth/config", [&services](const http::Request& req) {
    auto res = http::Response::json({{"googleEnabled", true}});
    // A browser that finished Google sign-in by the service's redirects holds only the session
    // cookie; the sign-in screens read this answer first, so it hands over the bearer token.
    if (!req.header("authorization")) {
      if (auto caller = authenticate(services, req); caller && caller->via_cookie) {
        res.headers.set("set-auth-token", caller->token);
      }
    }
    return res;
  });
  router.get("/api/health", [](const http::Request&) {
    return http::Response::json({{"status", "ok"}});
  });
}

}  // namespace qb::api
