#pragma once
// Routes about one agent of the signed-in caller, under a path that names {agentId}: the
// session check (401), the agent id from the path (404 unless it is a well-formed id) and, for
// routes that take one, the JSON body, read and refused (400, 415) before the session is checked.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "api/services.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace qb::api {

struct AgentCall {
  const http::Request& req;
  const std::string& user_id;
  const std::string& agent_id;
  const nlohmann::json& body;  // null unless the route reads a JSON body
};

using AgentHandler = std::function<http::Response(const AgentCall&)>;

enum class Body { None, Json };

void agent_route(http::Router& router, const Services& s, std::string method, std::string pattern,
                 AgentHandler handler, http::RouteOptions options = {}, Body body = Body::None);

}  // namespace qb::api
