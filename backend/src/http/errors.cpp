/*
 * Builds JSON error answers and reads typed values from JSON request bodies. `json_body` checks
 * the content type and has `parse_json` build the value through a SAX handler that counts nesting.
 * The field readers then work on the resulting object. Input that is refused on the way surfaces
 * as an `HttpError`.
 */
#include "http/errors.hpp"

#include "util/text.hpp"

namespace qb::http {

using nlohmann::json;

Response error_response(int status, std::string code, std::string message, json extra) {
  // An `extra` that is not an object is dropped. `code` and `message` are written afterwards, so
  // they win over members of the same name in `extra`.
  json body = extra.is_object() ? std::move(extra) : json::object();
  body["code"] = std::move(code);
  body["message"] = std::move(message);
  return Response::json(body, status);
}

namespace {

// Builds the value of a JSON text in one pass, and stops at the first level nested too deep
// (before building it, so that a deeply nested text costs no more memory than its depth limit).
class DepthLimitedParser : public nlohmann::detail::json_sax_dom_parser<json> {
  using Base = nlohmann::detail::json_sax_dom_parser<json>;

 public:
  // The `false` turns off exceptions in the base class, so a syntax error shows up as a failed
  // parse rather than a throw.
  explicit DepthLimitedParser(json& out) : Base(out, false) {}
  bool too_deep = false;
  // `enter` runs first: when it fails, the base never creates the container, and the false result
  // stops the parser.
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

 private:
  std::size_t depth_ = 0;
  bool enter() {
    // Objects and arrays share one count of open levels, so siblings do not add up: "[[],[]]"
    // reaches 2. Level 128 still passes, level 129 sets the flag.
    if (++depth_ > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  }
};

}  // namespace

json parse_json(std::string_view text, bool* too_deep) {
  json out;
  DepthLimitedParser parser(out);
  bool fine = json::sax_parse(text, &parser);
  if (too_deep) *too_deep = parser.too_deep;
  // A discarded value differs from a JSON null, which is a valid text and is returned as such.
  if (!fine || parser.too_deep || parser.is_errored()) return json(json::value_t::discarded);
  return out;
}

json json_body(const Request& req) {
  auto type = text::to_lower(req.header("content-type").value_or(""));
  // Only the start is compared, so "application/json; charset=utf-8" passes. A missing header
  // becomes "" and is refused.
  if (type.rfind("application/json", 0) != 0) {
    throw HttpError(415, "UNSUPPORTED_MEDIA_TYPE", "The request must be sent as JSON.");
  }
  bool too_deep = false;
  json body = parse_json(req.body, &too_deep);
  // Tested before `is_discarded`, since a text nested too deeply also comes back discarded and
  // would get the less exact message.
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
  // An explicit null counts as missing, here and in `bool_field`.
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
