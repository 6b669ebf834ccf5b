// /app/agent-memory: facts the agents learned in conversation, and the subscriber's decisions.
//
//   GET  /app/agent-memory?agent=   -> [learned fact], oldest first (every agent's without agent)
//   POST /app/agent-memory          {id, action: "confirm" | "correct" | "delete", content,
//                                    shareWithCalls} -> {status: true}
//
// "confirm" keeps the sent content when it is not blank (the client sends the text it shows);
// "correct" needs it. Both leave the fact confirmed and replace the confirmed fact on the same
// subject.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};

Response list_facts(const Services& s, const Caller& caller, const Request& req) {
  auto agent = req.query_value("agent").value_or("");
  if (!agent.empty() && !domain::is_identifier(agent)) {
    throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
  }
  auto facts = s.facts.list(caller.session.user_id, agent);
  json out = json::array();
  for (const auto& f : facts) out.push_back(s.facts.to_json(f, facts));
  return Response::json(out);
}

Response decide(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  json body = http::json_body(req);
  auto id = http::string_field(body, "id");
  auto action = http::string_field(body, "action");
  if (action != "confirm" && action != "correct" && action != "delete") {
    throw http::HttpError(400, "VALIDATION_ERROR",
                          "The action must be confirm, correct or delete.");
  }
  auto content = domain::trim_text(http::string_field(body, "content"));
  std::optional<bool> share;
  if (body.contains("shareWithCalls") && !body["shareWithCalls"].is_null()) {
    share = http::bool_field(body, "shareWithCalls", false);
  }
  auto fact = domain::is_identifier(id) ? s.facts.find(user, id) : std::nullopt;
  if (!fact) throw http::HttpError(404, "NOT_FOUND", "This knowledge no longer exists.");
  if (action == "delete") {
    s.facts.remove(user, id);
    return Response::json({{"status", true}});
  }
  if (content.empty()) {
    if (action == "correct")
      throw http::HttpError(400, "VALIDATION_ERROR", "Write the corrected knowledge.");
    content = fact->content;
  }
  if (domain::text_length(content) > data::kMaxFactLength) {
    throw http::HttpError(400, "VALIDATION_ERROR", "Knowledge can be at most 1000 characters.");
  }
  if (!s.facts.confirm(user, id, content, share.has_value() ? share : fact->share_with_calls)) {
    throw http::HttpError(404, "NOT_FOUND", "This knowledge no longer exists.");
  }
  return Response::json({{"status", true}});
}

}  // namespace

void add_agent_memory_routes(http::Router& router, const Services& s) {
  router.get("/app/agent-memory", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) { return list_facts(s, caller, req); });
  });
  router.add(
      "POST", "/app/agent-memory",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) { return decide(s, caller, req); });
      },
      kSmall);
}

}  // namespace qb::api
