// /dev/: controls for tests and development. Registered only when the service runs with --dev.

#include "account/users.hpp"
#include "api/services.hpp"
#include "domain/plans.hpp"
#include "http/errors.hpp"

namespace qb::api {

void add_dev_routes(http::Router& router, const Services& s) {
  router.get("/dev/outbox", [&s](const http::Request& req) {
    return http::Response::json({{"messages", s.outbox.list(req.query_value("to").value_or(""))}});
  });

  // POST {email, plan}: puts an account on a plan, since paid plans cannot be bought yet.
  router.post("/dev/plan", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    auto email = http::string_field(body, "email");
    auto plan = domain::plan_from_name(http::string_field(body, "plan"));
    if (!plan) {
      throw http::HttpError(400, "VALIDATION_ERROR",
                            "plan must be Free, Personal, Plus or Business.");
    }
    bool found = s.store.write([&](store::Database& db) {
      auto user = account::find_user_by_email(db, email);
      if (user) account::set_user_plan(db, user->id, domain::plan_name(*plan), s.clock.now_ms());
      return user.has_value();
    });
    if (!found) throw http::HttpError(404, "NOT_FOUND", "There is no account with this address.");
    return http::Response::json({{"status", true}});
  });
}

}  // namespace qb::api
