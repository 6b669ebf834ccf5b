// GET /api/auth/config: what the sign-in screens need before anyone is signed in.

#include "api/services.hpp"

namespace qb::api {

void add_config_routes(http::Router& router, const Services&) {
  router.get("/api/auth/config", [](const http::Request&) {
    return http::Response::json({{"googleEnabled", true}});
  });
  router.get("/api/health", [](const http::Request&) {
    return http::Response::json({{"status", "ok"}});
  });
}

}  // namespace qb::api
