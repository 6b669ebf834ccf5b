// /dev/: controls for tests and development. Registered only when the service runs with --dev.

#include "api/services.hpp"

namespace qb::api {

void add_dev_routes(http::Router& router, const Services& s) {
  router.get("/dev/outbox", [&s](const http::Request& req) {
    return http::Response::json({{"messages", s.outbox.list(req.query_value("to").value_or(""))}});
  });
}

}  // namespace qb::api
