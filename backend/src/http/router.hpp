#pragma once
// The pure request -> response router. Routes are a method and a path pattern whose segments
// are literals or `{name}` parameters. `match` is separate from `handle` so that the server can
// learn a route's limits (body size) before it reads the body, and so that later kinds of
// handlers (event streams, socket upgrades) can be dispatched by the server on the same table.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/cors.hpp"
#include "http/message.hpp"

namespace qb::http {

using Handler = std::function<Response(const Request&)>;

// Which thread pool runs a route's handler. Password hashing is slow by design; its routes get
// a small pool of their own so that a burst of sign-ins cannot delay every other request.
enum class Pool { Workers, Passwords };

struct RouteOptions {
  std::size_t max_body = 1024 * 1024;
  // The caller must be signed in. The server checks the headers before it reads the body, so
  // an anonymous upload is refused without being buffered.
  bool session = false;
  Pool pool = Pool::Workers;
};

// Whether a request's headers carry a live session (set by the application).
using SessionCheck = std::function<bool(const Request&)>;

class Router {
 public:
  explicit Router(CorsPolicy cors);

  void add(std::string method, std::string pattern, Handler handler, RouteOptions options = {});
  void get(std::string pattern, Handler h, RouteOptions o = {}) {
    add("GET", std::move(pattern), std::move(h), o);
  }
  void post(std::string pattern, Handler h, RouteOptions o = {}) {
    add("POST", std::move(pattern), std::move(h), o);
  }

  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
    RouteOptions options;
  };
  struct Match {
    const Route* route = nullptr;  // null: no route for this method and path
    std::map<std::string, std::string> params;
    std::vector<std::string> allowed;  // methods that the path has, when `route` is null
  };
  // `path` is the raw path of the request target: it is split at "/" before each segment is
  // decoded, so an encoded "%2F" stays inside its parameter.
  Match match(const std::string& method, const std::string& path) const;

  // What the server needs to know before it reads a body. Unknown routes get a small limit so
  // the connection can still be answered.
  struct Limits {
    std::size_t max_body = 64 * 1024;
    bool session = false;
    Pool pool = Pool::Workers;
  };
  Limits limits(const std::string& method, const std::string& path) const;

  void set_session_check(SessionCheck check) { session_check_ = std::move(check); }
  // For a route that needs a session: the 401 answer when the headers of `head` carry none.
  // Touches the database; call it on a worker thread.
  std::optional<Response> refuse_without_session(const Request& head) const;

  // Dispatches, turns thrown errors into JSON errors and applies CORS. Never throws.
  Response handle(Request req) const;

  const CorsPolicy& cors() const { return cors_; }

 private:
  CorsPolicy cors_;
  std::vector<Route> routes_;
  SessionCheck session_check_;
};

}  // namespace qb::http
