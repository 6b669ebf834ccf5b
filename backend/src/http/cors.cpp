/*
 * Answers the CORS questions of a browser: whether an origin is allowed, and which headers tell it
 * so. `decorate` asks `allows`, which tries the exact list before the optional loopback rule, and
 * `preflight` builds on `decorate`, taking the header it sets as the sign that the origin passed.
 */
#include "http/cors.hpp"

#include <cctype>

#include "util/text.hpp"

namespace qb::http {

CorsPolicy::CorsPolicy(std::vector<std::string> exact, bool trust_loopback)
    : exact_(std::move(exact)), trust_loopback_(trust_loopback) {}

static bool loopback_http(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  auto rest = origin.substr(scheme.size());
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (rest.substr(0, host.size()) != host) continue;
    auto port = rest.substr(host.size());
    if (port.empty()) return true;
    if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
    for (char c : port.substr(1))
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  }
  return false;
}

bool CorsPolicy::allows(std::string_view origin) const {
  for (const auto& e : exact_)
    if (origin == e) return true;
  return trust_loopback_ && loopback_http(origin);
}

void CorsPolicy::decorate(const Request& req, Response& res) const {
  // Added before the origin is checked, so caches keep answers apart by Origin even when this one
  // gets no allow headers.
  res.headers.add("Vary", "Origin");
  auto origin = req.header("origin");
  if (!origin || !allows(*origin)) return;
  // The origin itself is echoed because browsers reject "*" for requests with credentials.
  res.headers.set("Access-Control-Allow-Origin", *origin);
  res.headers.set("Access-Control-Allow-Credentials", "true");
  res.headers.set("Access-Control-Expose-Headers", "set-auth-token");
}

Response CorsPolicy::preflight(const Request& req) const {
  Response res = Response::no_content();
  decorate(req, res);
  if (res.headers.has("Access-Control-Allow-Origin")) {
    res.headers.set("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    auto asked = req.header("access-control-request-headers");
    res.headers.set("Access-Control-Allow-Headers",
                    asked ? text::strip_controls(*asked) : "authorization, content-type");
    res.headers.set("Access-Control-Max-Age", "600");
  }
  return res;
}

}  // namespace qb::http
