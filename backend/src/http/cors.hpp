#pragma once
// Which document origins may call the service from a web view or browser with credentials.

#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace qb::http {

class CorsPolicy {
 public:
  // `exact` origins are allowed as written. With `trust_loopback` (development mode only) every
  // loopback http origin (127.0.0.1, localhost, [::1], any port) is allowed too, for development
  // servers and tests; otherwise any other page in the user's browser could act as the user.
  explicit CorsPolicy(std::vector<std::string> exact, bool trust_loopback = false);

  bool allows(std::string_view origin) const;
  // Adds the CORS answer headers when the request's Origin is allowed; nothing otherwise.
  void decorate(const Request& req, Response& res) const;
  // The answer to a preflight request.
  Response preflight(const Request& req) const;

 private:
  std::vector<std::string> exact_;
  bool trust_loopback_;
};

}  // namespace qb::http
