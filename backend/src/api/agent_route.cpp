/*
 * Wraps a handler in the steps shared by routes about one agent: read the body if asked, check the
 * session, check the path's id, then call it.
 */
#include "api/agent_route.hpp"

#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

// The route keeps a reference to the services, so they must outlive the router; the handler is
// moved into it.
void agent_route(http::Router& router, const Services& s, std::string method, std::string pattern,
                 AgentHandler handler, http::RouteOptions options, Body body) {
  router.add(
      std::move(method), std::move(pattern),
      [&s, handler = std::move(handler), body](const http::Request& req) {
        auto json = body == Body::Json ? http::json_body(req) : nlohmann::json();
        return signed_in(s, req, [&](const Caller& caller) {
          const auto& agent_id = req.params.at("agentId");
          if (!domain::is_identifier(agent_id))
            throw http::HttpError(404, "NOT_FOUND", "There is no agent with this id.");
          return handler({req, caller.session.user_id, agent_id, json});
        });
      },
      options);
}

}  // namespace qb::api
