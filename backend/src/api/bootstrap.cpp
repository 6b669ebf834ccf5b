// GET /app/bootstrap: everything the workspace needs to open, for the signed-in account only.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "config.hpp"
#include "http/errors.hpp"

namespace qb::api {

using nlohmann::json;

namespace {

json dashboard(const Services& s, const std::string& user_id) {
  json out = json::object();
  for (const auto& [key, doc] : s.documents.read_all(user_id)) out[key] = doc.to_json();
  return out;
}

}  // namespace

void add_bootstrap_routes(http::Router& router, const Services& s) {
  router.get("/app/bootstrap", [&s](const http::Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto user = s.accounts.user(caller.session.user_id);
      if (!user) return http::error_response(401, "UNAUTHORIZED", "Please sign in again.");
      auto now = s.clock.now_ms();
      json usage = {{"includedMinutes", config::kIncludedMinutes},
                    {"usedMinutes", 0},
                    {"periodStart", iso8601(month_start(now))},
                    {"periodEnd", iso8601(month_start(now, 1))}};
      return http::Response::json({{"user", account::user_json(*user)},
                                   {"googleConnected", s.accounts.google_connected(user->id)},
                                   {"usage", usage},
                                   {"dashboard", dashboard(s, user->id)}});
    });
  });
}

}  // namespace qb::api
