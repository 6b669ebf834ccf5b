// /app/data-controls: what the Data controls tab asks of the whole account.
//
//   GET                                          -> the workspace backup
//   (data/workspace_backup.hpp) POST {action: "import", backup, versions}    -> {success,
//   versions}; 409 VERSION_CONFLICT,
//                                                   403 PLAN_LIMIT_EXCEEDED with `feature`
//   POST {action: "clear-calls"}                 -> {success, cleared}
//   POST {action: "delete-account", confirmation: "DELETE"}
//
// Deleting the account removes every row it owns (the schema cascades from the user) and its
// stored files, which ends its sessions with it.

#include "account/users.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "data/porting_orders.hpp"
#include "data/workspace_backup.hpp"
#include "http/errors.hpp"

namespace qb::api {

namespace {
// An import carries a whole backup.
constexpr http::RouteOptions kBackupBody{.max_body = data::kMaxBackupBytes, .session = true};
// Compared exactly, including case: "delete" does not confirm.
constexpr const char* kDeleteConfirmation = "DELETE";

// The confirmation is checked before the store is touched, so a mistaken request changes nothing.
http::Response delete_account(const Services& s, const Caller& caller, const nlohmann::json& body) {
  if (http::string_field(body, "confirmation") != kDeleteConfirmation) {
    throw http::HttpError(400, "CONFIRMATION_REQUIRED", "Type DELETE to confirm.");
  }
  const auto& user_id = caller.session.user_id;
  // The file names are collected before delete_user() and in the same write, because the rows that
  // hold them go with the user. They are returned by value for use after the write.
  auto [stored, porting] = s.store.write([&](store::Database& db) {
    auto names = data::stored_file_names(db, user_id);
    auto porting_names = data::porting_storage_names(db, user_id);
    account::delete_user(db, user_id);
    return std::pair{names, porting_names};
  });
  // Files are removed only once the write has returned. If it throws, the account and its files
  // are both still there. Uploaded files and porting files are kept separately, so each needs its
  // own call.
  s.files.discard(stored);
  data::discard_porting_files(s.settings.data_dir, porting);
  return http::Response::json({{"success", true}});
}

// The backup is required, but the versions are optional: without them a null value is passed on to
// import_backup().
http::Response import_workspace(const Services& s, const Caller& caller,
                                const nlohmann::json& body) {
  auto backup = body.find("backup");
  if (backup == body.end()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The field \"backup\" is required.");
  }
  auto versions = body.contains("versions") ? body["versions"] : nlohmann::json();
  // The whole import runs inside one store write, so the version check and the changes work on the
  // same state.
  auto result = s.store.write([&](store::Database& db) {
    return data::import_backup(db, caller.session.user_id, *backup, versions, s.clock.now_ms());
  });
  using Outcome = data::ImportResult::Outcome;
  // Each refusal returns here; only an import that was carried out reaches the success answer with
  // the new versions.
  switch (result.outcome) {
    case Outcome::Invalid:
      return http::error_response(400, "INVALID_BACKUP", result.message);
    case Outcome::Conflict:
      return http::error_response(409, "VERSION_CONFLICT", result.message);
    case Outcome::PlanLimit:
      return http::error_response(403, "PLAN_LIMIT_EXCEEDED", result.message,
                                  {{"feature", result.feature}});
    case Outcome::Imported:
      break;
  }
  return http::Response::json({{"success", true}, {"versions", result.versions}});
}

// clear_completed() returns the count and fills in the recordings that belonged to the cleared
// calls. As with account deletion, the files are discarded only after the write has returned.
http::Response clear_calls(const Services& s, const Caller& caller) {
  std::vector<std::string> recordings;
  auto cleared = s.store.write([&](store::Database& db) {
    return s.calls.clear_completed(db, caller.session.user_id, recordings);
  });
  s.files.discard(recordings);
  return http::Response::json({{"success", true}, {"cleared", cleared}});
}
}  // namespace

void add_data_control_routes(http::Router& router, const Services& s) {
  router.get("/app/data-controls", [&s](const http::Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      // The backup is built inside a single read, so its parts come from the same state of the
      // store.
      auto backup = s.store.read([&](store::Database& db) {
        return data::export_backup(db, caller.session.user_id, s.calls, s.clock.now_ms());
      });
      auto res = http::Response::json(backup);
      // The answer holds the account's whole workspace, so browsers and proxies are told not to
      // keep a copy.
      res.headers.set("Cache-Control", "no-store");
      return res;
    });
  });

  router.post(
      "/app/data-controls",
      [&s](const http::Request& req) {
        auto body = http::json_body(req);
        // The session is not renewed on this route, since delete-account removes it while the
        // handler runs and nothing would be left to renew. The inner handler borrows the parsed
        // body from the enclosing one.
        return signed_in(
            s, req,
            [&](const Caller& caller) {
              auto action = http::string_field(body, "action");
              if (action == "delete-account") return delete_account(s, caller, body);
              if (action == "import") return import_workspace(s, caller, body);
              if (action == "clear-calls") return clear_calls(s, caller);
              // Reached for any action that matches none of the names above exactly.
              throw http::HttpError(400, "UNKNOWN_ACTION", "This data action is not supported.");
            },
            Renewal::Never);
      },
      kBackupBody);
}

}  // namespace qb::api
