// GET /app/bootstrap: everything the workspace needs to open, for the signed-in account only.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "config.hpp"
#include "http/errors.hpp"

namespace qb::api {

using nlohmann::json;

namespace {

// The list is both the default shape of the answer and a filter: documents() skips a stored row
// whose key is missing here, so a new kind of document has to be added before the workspace can
// receive it.
constexpr const char* kDocumentKeys[] = {"workspace", "product", "contacts", "recurring",
                                         "memories"};

// Fills each key with a null value at version 0 first and then overwrites those that have a row,
// so a new account gets the same keys as an old one.
json documents(store::Database& db, const std::string& user_id) {
  json out = json::object();
  for (const char* key : kDocumentKeys) out[key] = {{"value", nullptr}, {"version", 0}};
  auto st = db.prepare("SELECT key, value, version FROM documents WHERE user_id = ?1");
  st.bind_all(user_id);
  while (st.step()) {
    auto key = st.text(0);
    if (!out.contains(key)) continue;
    json value = st.is_null(1) ? json(nullptr) : json::parse(st.text(1), nullptr, false);
    // The parse runs with exceptions off, so damaged JSON arrives as a discarded value; it becomes
    // null while the row's stored version is still sent.
    if (value.is_discarded()) value = nullptr;
    out[key] = {{"value", std::move(value)}, {"version", st.integer(2)}};
  }
  return out;
}

}  // namespace

void add_bootstrap_routes(http::Router& router, const Services& s) {
  router.get("/app/bootstrap", [&s](const http::Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto user = s.accounts.user(caller.session.user_id);
      // A session whose account cannot be found is answered like a missing sign-in.
      if (!user) return http::error_response(401, "UNAUTHORIZED", "Please sign in again.");
      auto now = s.clock.now_ms();
      auto dashboard =
          s.store.read([&](store::Database& db) { return documents(db, user->id); });
      json usage = {{"includedMinutes", config::kIncludedMinutes},
                    {"usedMinutes", 0},
                    {"periodStart", iso8601(month_start(now))},
                    {"periodEnd", iso8601(month_start(now, 1))}};
      return http::Response::json({{"user", account::user_json(*user)},
                                   {"googleConnected", s.accounts.google_connected(user->id)},
                                   {"usage", usage},
                                   {"dashboard", dashboard}});
    });
  });
}

}  // namespace qb::api
