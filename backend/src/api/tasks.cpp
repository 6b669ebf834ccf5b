// /app/telephony/tasks: task groups (grouped outgoing calls) and follow-up tasks of an agent.
//
//   GET  /app/telephony/tasks?agentId=   -> {tasks, taskGroups}
//   POST /app/telephony/tasks  {kind: "group", id, action, itemId?, digits?}
//                              {id, version, action}          (a follow-up)
//        -> {status: true}, or an error with `message`

#include "api/phone_support.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

void add_task_routes(http::Router& router, const Services& s) {
  router.get("/app/telephony/tasks", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto agent = req.query_value("agentId").value_or("");
      // A missing agentId has become an empty string by now, so it goes through the same check as
      // a malformed one.
      if (!domain::is_identifier(agent))
        throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
      return Response::json(s.phone.tasks(caller.session.user_id, agent));
    });
  });
  router.post("/app/telephony/tasks",
              [&s](const Request& req) {
                return signed_in(s, req, [&](const Caller& caller) {
                  // Parsed inside the handler, so a caller who is not signed in gets the 401
                  // whatever the body holds.
                  auto body = http::json_body(req);
                  auto id = http::string_field(body, "id");
                  auto action = http::string_field(body, "action");
                  const auto& user = caller.session.user_id;
                  // Checked before the kind is looked at, so groups and follow-ups share it. A
                  // malformed id is answered like a task that is gone, with 404 rather than 400.
                  if (!domain::is_identifier(id))
                    throw http::HttpError(404, "NOT_FOUND", "This task no longer exists.");
                  // Only the exact value "group" selects a task group; any other kind is handled
                  // as a follow-up.
                  if (http::string_field(body, "kind") == "group") {
                    phone_call([&] {
                      s.phone.group_action(user, id, action, http::string_field(body, "itemId"),
                                           http::string_field(body, "digits"));
                    });
                  } else {
                    phone_call([&] {
                      // An absent version is handed on as JSON null, and a present one keeps its
                      // JSON type, so judging it is left to follow_up_action.
                      s.phone.follow_up_action(user, id, body.value("version", json()), action);
                    });
                  }
                  // Reached only when the action did not throw out of phone_call.
                  return Response::json({{"status", true}});
                });
              },
              {.max_body = 16 * 1024});
}

}  // namespace qb::api
