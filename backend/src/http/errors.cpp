#include "http/errors.hpp"

#include "util/text.hpp"

namespace qb::http {

using nlohmann::json;

Response error_response(int status, std::string code, std::string message, json extra) {
  json body = extra.is_object() ? std::move(extra) : json::object();
  body["code"] = std::move(code);
  body["message"] = std::move(message);
  return Response::json(body, status);
}

json json_body(const Request& req) {
  auto type = text::to_lower(req.header("content-type").value_or(""));
  if (type.rfind("application/json", 0) != 0) {
    throw HttpError(415, "UNSUPPORTED_MEDIA_TYPE", "The request must be sent as JSON.");
  }
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    throw HttpError(400, "INVALID_JSON", "The request body is not a valid JSON object.");
  }
  return body;
}

std::optional<std::string> optional_string_field(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw HttpError(400, "VALIDATION_ERROR", std::string("The field \"") + name +
                                                 "\" must be a string.");
  }
  return it->get<std::string>();
}

std::string string_field(const json& body, const char* name) {
  return optional_string_field(body, name).value_or("");
}

bool bool_field(const json& body, const char* name, bool fallback) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) {
    throw HttpError(400, "VALIDATION_ERROR", std::string("The field \"") + name +
                                                 "\" must be true or false.");
  }
  return it->get<bool>();
}

}  // namespace qb::http
