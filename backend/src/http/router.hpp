#pragma once
// The pure request -> response router. Routes are a method and a path pattern whose segments
// are literals or `{name}` parameters. `match` is separate from `handle` so that the server can
// learn a route's limits (body size) before it reads the body, and so that later kinds of
// handlers (event streams, socket upgrades) can be dispatched by the server on the same table.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/cors.hpp"
#include "http/message.hpp"

namespace qb::http {

using Handler = std::function<Response(const Request&)>;

struct RouteOptions {
  std::size_t max_body = 1024 * 1024;
};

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
  Match match(const std::string& method, const std::string& path) const;

  // The largest body the server should read for this request line.
  std::size_t body_limit(const std::string& method, const std::string& path) const;

  // Dispatches, turns thrown errors into JSON errors and applies CORS. Never throws.
  Response handle(Request req) const;

  const CorsPolicy& cors() const { return cors_; }

 private:
  CorsPolicy cors_;
  std::vector<Route> routes_;
};

}  // namespace qb::http
