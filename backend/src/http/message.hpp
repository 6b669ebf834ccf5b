#pragma once
// Transport-neutral request and response values. The router works on these only, so tests can
// drive every endpoint in-process; the server converts to and from the wire.

#include <functional>
#include <map>
#include <memory>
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

  std::string path() const;      // decoded, for logs and pages
  std::string raw_path() const;  // as sent, without the query
  std::map<std::string, std::string> query() const;
  std::optional<std::string> query_value(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
  // The value of a cookie sent in the Cookie header.
  std::optional<std::string> cookie(std::string_view name) const;
};

// A body that is written while it is produced (a server-sent event stream). The server pulls
// from it on its network thread: `poll` answers at once with what is ready, and `notify`
// registers a wake-up for when more may be ready. A stream never blocks a thread.
class StreamBody {
 public:
  virtual ~StreamBody() = default;
  struct Chunk {
    std::string data;   // bytes to send now; may be empty
    bool done = false;  // nothing follows: the server closes the connection after `data`
  };
  virtual Chunk poll() = 0;
  // Calls `wake` once, from any thread, when `poll` may answer more; at once when it already
  // may. A later call replaces an earlier wake-up that has not fired.
  virtual void notify(std::function<void()> wake) = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<StreamBody> stream;  // set: `body` is ignored and the stream is sent

  static Response json(const nlohmann::json& body, int status = 200);
  static Response html(std::string body, int status = 200);
  static Response text(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
  static Response no_content();
  // text/event-stream, written incrementally from `stream`.
  static Response event_stream(std::shared_ptr<StreamBody> stream);
  // Raw bytes with their content type.
  static Response bytes(std::string body, std::string content_type, int status = 200);

  bool ok() const { return status >= 200 && status < 300; }
};

}  // namespace qb::http
