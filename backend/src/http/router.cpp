/*
 * Splits request paths into segments and finds the route they fit, then runs its handler or builds
 * an error answer. Patterns and request paths go through the same splitter, so both are compared
 * segment by segment, in the order the routes were added. The limits lookup and the dispatch share
 * one matching function and so agree on which route a request belongs to. Answers of the dispatch,
 * apart from CORS preflights, pass through the same closing steps for caching and CORS headers.
 */
#include "http/router.hpp"

#include <algorithm>

#include "http/errors.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::http {

// Keeps empty segments: "/a/b" gives "a" and "b", "/a/" gives "a" and "", and "/" gives one empty
// segment. A trailing slash therefore makes a different path.
static std::vector<std::string> split_raw(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  if (path.empty() || path[0] != '/') return {"\x01"};  // matches nothing
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The segments of a raw request path, each decoded on its own.
static std::vector<std::string> split_path(const std::string& path) {
  auto segments = split_raw(path);
  for (auto& s : segments) s = text::url_decode(s, false);
  return segments;
}

Router::Router(CorsPolicy cors) : cors_(std::move(cors)) {}

void Router::add(std::string method, std::string pattern, Handler handler, RouteOptions options) {
  // The pattern is not decoded, while request segments are, so its literals must be written in
  // decoded form.
  routes_.push_back({std::move(method), split_raw(pattern), std::move(handler), options});
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
  Match result;
  auto segments = split_path(path);
  // The first route that fits both path and method wins, so a literal route must be added before a
  // parameter route that would also fit it.
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool fits = true;
    for (std::size_t i = 0; i < segments.size() && fits; ++i) {
      const auto& want = route.segments[i];
      // A parameter needs at least one character between the braces; "{}" is compared as a
      // literal.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        // An empty segment never fills a parameter: "/items/" does not fit "/items/{id}".
        if (segments[i].empty())
          fits = false;
        else
          params[want.substr(1, want.size() - 2)] = segments[i];
      } else {
        fits = want == segments[i];
      }
    }
    if (!fits) continue;
    if (route.method == method) {
      // Points into routes_, so adding a route later may leave it dangling.
      result.route = &route;
      result.params = std::move(params);
      result.allowed.clear();
      return result;
    }
    result.allowed.push_back(route.method);
  }
  return result;
}

Router::Limits Router::limits(const std::string& method, const std::string& path) const {
  auto m = match(method, path);
  if (!m.route) return {};
  return {m.route->options.max_body, m.route->options.session, m.route->options.pool};
}

std::optional<Response> Router::refuse_without_session(const Request& head) const {
  if (!session_check_ || session_check_(head)) return std::nullopt;
  auto res = error_response(401, "UNAUTHORIZED", "Your session has ended. Please sign in again.");
  res.headers.set("Cache-Control", "no-store");
  // This answer does not pass through handle(), so it sets its own cache and CORS headers.
  cors_.decorate(head, res);
  return res;
}

Response Router::handle(Request req) const {
  Response res;
  try {
    // Preflights are answered before matching, so no route has to list OPTIONS.
    if (req.method == "OPTIONS" && req.header("origin") &&
        req.header("access-control-request-method")) {
      return cors_.preflight(req);
    }
    auto m = match(req.method, req.raw_path());
    if (m.route) {
      req.params = std::move(m.params);
      res = m.route->handler(req);
    } else if (!m.allowed.empty()) {
      // Joins the methods collected by match(), for example "GET, POST".
      std::string allow;
      for (const auto& a : m.allowed) allow += (allow.empty() ? "" : ", ") + a;
      res = error_response(405, "METHOD_NOT_ALLOWED", "This method is not allowed here.");
      res.headers.set("Allow", allow);
    } else {
      res = error_response(404, "NOT_FOUND", "Not found.");
    }
  } catch (const HttpError& e) {
    res = e.response();
  } catch (const std::exception& e) {
    // The details go to the log only; the client gets a general message.
    log::error(std::string("unhandled error in ") + req.method + " " + req.path() + ": " +
               e.what());
    res = error_response(500, "INTERNAL_ERROR", "Something went wrong. Please try again.");
  }
  // A handler's own Cache-Control is kept.
  if (!res.headers.has("Cache-Control")) res.headers.set("Cache-Control", "no-store");
  cors_.decorate(req, res);
  // A session token goes only to documents this service trusts.
  if (auto origin = req.header("origin"); origin && !cors_.allows(*origin)) {
    res.headers.remove("set-auth-token");
  }
  return res;
}

}  // namespace qb::http
