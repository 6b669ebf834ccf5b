#pragma once
// Structured errors: every error answer is a JSON object with a user-facing `message` and a
// machine `code`, optionally with more members.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "http/message.hpp"

namespace qb::http {

Response error_response(int status, std::string code, std::string message,
                        nlohmann::json extra = nlohmann::json::object());

// Thrown by handlers and their helpers; the router turns it into `error_response`.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string code, std::string message,
            nlohmann::json extra = nlohmann::json::object())
      : std::runtime_error(message),
        status_(status),
        code_(std::move(code)),
        extra_(std::move(extra)) {}
  Response response() const { return error_response(status_, code_, what(), extra_); }
  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
  nlohmann::json extra_;
};

// Nesting deeper than this is refused: a small body of brackets would otherwise build a tree
// many times its size.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A JSON text, or a discarded value when it is not valid or nested too deeply (`too_deep`
// tells which).
nlohmann::json parse_json(std::string_view text, bool* too_deep = nullptr);

// The body of a JSON request as an object. Refuses other content types (415: this also keeps
// cross-site form posts away from cookie-authenticated endpoints), bad JSON and non-objects (400).
nlohmann::json json_body(const Request& req);

// Members of a request object. `string_field` gives "" for a missing member and refuses a
// member of the wrong type.
std::string string_field(const nlohmann::json& body, const char* name);
std::optional<std::string> optional_string_field(const nlohmann::json& body, const char* name);
bool bool_field(const nlohmann::json& body, const char* name, bool fallback);

}  // namespace qb::http
