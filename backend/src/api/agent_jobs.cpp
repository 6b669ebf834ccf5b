// /app/agent-jobs: the actions an agent proposed, and the subscriber's decisions.
//
//   GET  /app/agent-jobs?agent=   -> [proposed action], oldest first
//   POST /app/agent-jobs          {id, action: "approve" | "reject", shareWithCalls?}
//                                 -> the action with its new status ("queued" or "cancelled")
//
// An approval runs on the assistant's workers: queued -> running -> completed, or failed with
// an `error` when it cannot apply.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024, .session = true};

Response decide(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  json body = http::json_body(req);
  auto id = http::string_field(body, "id");
  auto action = http::string_field(body, "action");
  if (action != "approve" && action != "reject") {
    throw http::HttpError(400, "VALIDATION_ERROR", "The action must be approve or reject.");
  }
  std::optional<bool> share;
  if (body.contains("shareWithCalls") && !body["shareWithCalls"].is_null()) {
    share = http::bool_field(body, "shareWithCalls", false);
  }
  if (!domain::is_identifier(id) || !s.jobs.find(user, id)) {
    throw http::HttpError(404, "NOT_FOUND", "This action no longer exists.");
  }
  bool moved = s.jobs.transition(user, id, "awaiting_approval",
                                 action == "approve" ? "queued" : "cancelled");
  if (!moved) {
    throw http::HttpError(409, "ACTION_ALREADY_DECIDED", "This action was already decided.");
  }
  // Answered as decided; the workers move an approved action on from here.
  auto decided = s.jobs.find(user, id)->to_json();
  if (action == "approve") s.assistant.execute(user, id, share);
  return Response::json(decided);
}

}  // namespace

void add_agent_job_routes(http::Router& router, const Services& s) {
  router.get("/app/agent-jobs", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto agent = req.query_value("agent").value_or("");
      if (!domain::is_identifier(agent)) {
        throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
      }
      json out = json::array();
      for (const auto& job : s.jobs.list(caller.session.user_id, agent))
        out.push_back(job.to_json());
      return Response::json(out);
    });
  });
  router.post(
      "/app/agent-jobs",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) { return decide(s, caller, req); });
      },
      kSmall);
}

}  // namespace qb::api
