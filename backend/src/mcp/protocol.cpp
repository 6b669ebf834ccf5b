#include "mcp/protocol.hpp"

#include <algorithm>

namespace qb::mcp {

using nlohmann::json;

bool supports_version(std::string_view version) {
  return std::find(std::begin(kProtocolVersions), std::end(kProtocolVersions), version) !=
         std::end(kProtocolVersions);
}

json error_reply(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

namespace {

json result_reply(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json initialize_result(const json& params) {
  std::string asked;
  if (params.is_object() && params.contains("protocolVersion") &&
      params["protocolVersion"].is_string()) {
    asked = params["protocolVersion"].get<std::string>();
  }
  std::string version = supports_version(asked) ? asked : std::string(kProtocolVersions[0]);
  return {
      {"protocolVersion", version},
      {"capabilities", {{"tools", {{"listChanged", false}}}}},
      {"serverInfo",
       {{"name", "quorbell-local"}, {"title", "Quorbell (local service)"}, {"version", "1.0.0"}}},
      {"instructions",
       "Read-only access to one Quorbell account on this machine's local Quorbell service: "
       "its agents, contacts, calls and knowledge."}};
}

bool valid_id(const json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

std::optional<json> handle_message(const json& message, const ToolSource& tools) {
  if (!message.is_object() || message.value("jsonrpc", "") != "2.0") {
    return error_reply(nullptr, kInvalidRequest, "Not a JSON-RPC 2.0 message.");
  }
  auto method = message.find("method");
  if (method == message.end()) return std::nullopt;  // a response to nothing we asked
  if (!method->is_string())
    return error_reply(message.value("id", json()), kInvalidRequest,
                       "The method must be a string.");
  auto id_it = message.find("id");
  if (id_it == message.end()) return std::nullopt;  // notifications need no answer
  const json& id = *id_it;
  if (!valid_id(id))
    return error_reply(nullptr, kInvalidRequest, "The id must be a string or an integer.");

  const auto& name = method->get_ref<const std::string&>();
  json params = message.contains("params") ? message["params"] : json::object();
  if (!params.is_object()) return error_reply(id, kInvalidParams, "The params must be an object.");

  if (name == "initialize") return result_reply(id, initialize_result(params));
  if (name == "ping") return result_reply(id, json::object());
  if (name == "tools/list") return result_reply(id, {{"tools", tools.list()}});
  if (name == "tools/call") {
    auto tool = params.find("name");
    if (tool == params.end() || !tool->is_string()) {
      return error_reply(id, kInvalidParams, "The tool name is required.");
    }
    json arguments = params.contains("arguments") ? params["arguments"] : json::object();
    if (!arguments.is_object())
      return error_reply(id, kInvalidParams, "The arguments must be an object.");
    try {
      auto result = tools.call(tool->get<std::string>(), arguments);
      if (!result)
        return error_reply(id, kInvalidParams, "Unknown tool: " + tool->get<std::string>());
      return result_reply(id, std::move(*result));
    } catch (const InvalidParams& e) {
      return error_reply(id, kInvalidParams, e.what());
    }
  }
  return error_reply(id, kMethodNotFound, "Method not found: " + name);
}

std::optional<json> handle_body(const json& body, const ToolSource& tools) {
  if (!body.is_array()) return handle_message(body, tools);
  if (body.empty()) return error_reply(nullptr, kInvalidRequest, "An empty batch.");
  json replies = json::array();
  for (const auto& message : body) {
    if (auto reply = handle_message(message, tools)) replies.push_back(std::move(*reply));
  }
  if (replies.empty()) return std::nullopt;
  return replies;
}

}  // namespace qb::mcp
