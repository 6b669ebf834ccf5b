#pragma once
// Transport-neutral request and response values. The router works on these only, so tests can
// drive every endpoint in-process; the server converts to and from the wire.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::http {

// Header fields in arrival order; names compare case-insensitively.
class Headers {
 public:
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  // Replaces every field of that name.
  void set(std::string name, std::string value);
  // Adds a field even if one of that name exists (Set-Cookie).
  void add(std::string name, std::string value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method = "GET";  // upper case
  std::string target = "/";    // as sent: path and query
  Headers headers;
  std::string body;
  std::string remote;  // peer address, for the log

  // Filled by the router.
  std::map<std::string, std::string> params;

  std::string path() const;
  std::map<std::string, std::string> query() const;
  std::optional<std::string> query_value(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
  // The value of a cookie sent in the Cookie header.
  std::optional<std::string> cookie(std::string_view name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  static Response json(const nlohmann::json& body, int status = 200);
  static Response html(std::string body, int status = 200);
  static Response text(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
  static Response no_content();

  bool ok() const { return status >= 200 && status < 300; }
};

}  // namespace qb::http
