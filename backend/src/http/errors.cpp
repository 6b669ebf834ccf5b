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

namespace {

// Checks the nesting of a JSON text without building it; stops at the first level too deep.
class DepthCheck final : public json::json_sax_t {
 public:
  bool too_deep = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::size_t depth_ = 0;
  bool enter() {
    if (++depth_ > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
};

}  // namespace

json parse_json(std::string_view text, bool* too_deep) {
  DepthCheck check;
  bool fine = json::sax_parse(text, &check);
  if (too_deep) *too_deep = check.too_deep;
  if (!fine || check.too_deep) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

json json_body(const Request& req) {
  auto type = text::to_lower(req.header("content-type").value_or(""));
  if (type.rfind("application/json", 0) != 0) {
    throw HttpError(415, "UNSUPPORTED_MEDIA_TYPE", "The request must be sent as JSON.");
  }
  bool too_deep = false;
  json body = parse_json(req.body, &too_deep);
  if (too_deep) {
    throw HttpError(
        400, "INVALID_JSON",
        "The request body nests more than " + std::to_string(kMaxJsonDepth) + " levels deep.");
  }
  if (body.is_discarded() || !body.is_object()) {
    throw HttpError(400, "INVALID_JSON", "The request body is not a valid JSON object.");
  }
  return body;
}

std::optional<std::string> optional_string_field(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw HttpError(400, "VALIDATION_ERROR",
                    std::string("The field \"") + name + "\" must be a string.");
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
    throw HttpError(400, "VALIDATION_ERROR",
                    std::string("The field \"") + name + "\" must be true or false.");
  }
  return it->get<bool>();
}

}  // namespace qb::http
