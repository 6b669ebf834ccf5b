// POST /app/data-controls: what the Data controls tab asks of the whole account. Deleting the
// account removes every row it owns (the schema cascades from the user) and its stored files,
// which ends its sessions with it.

#include "account/users.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "http/errors.hpp"

namespace qb::api {

namespace {
constexpr http::RouteOptions kSmall{.max_body = 16 * 1024, .session = true};
constexpr const char* kDeleteConfirmation = "DELETE";

http::Response delete_account(const Services& s, const Caller& caller, const nlohmann::json& body) {
  if (http::string_field(body, "confirmation") != kDeleteConfirmation) {
    throw http::HttpError(400, "CONFIRMATION_REQUIRED", "Type DELETE to confirm.");
  }
  const auto& user_id = caller.session.user_id;
  auto stored = s.store.write([&](store::Database& db) {
    auto names = data::stored_file_names(db, user_id);
    account::delete_user(db, user_id);
    return names;
  });
  s.files.discard(stored);
  return http::Response::json({{"success", true}});
}
}  // namespace

void add_data_control_routes(http::Router& router, const Services& s) {
  router.post("/app/data-controls", [&s](const http::Request& req) {
    auto body = http::json_body(req);
    return signed_in(s, req, [&](const Caller& caller) {
      auto action = http::string_field(body, "action");
      if (action == "delete-account") return delete_account(s, caller, body);
      throw http::HttpError(400, "UNKNOWN_ACTION", "This data action is not supported.");
    }, Renewal::Never);
  }, kSmall);
}

}  // namespace qb::api
