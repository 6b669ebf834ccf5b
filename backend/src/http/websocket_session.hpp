#pragma once
// The parts every WebSocket of the service shares: refusing an upgrade with a plain HTTP error,
// the Origin check before accepting, and a server-side session on the connection's strand that
// accepts, reads message after message, writes text frames one at a time from a bounded queue,
// and closes with a code and reason once what is queued has been written.

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "http/cors.hpp"

namespace qb::http {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// Answers a refused upgrade with a JSON error {code, message} and closes the connection.
void refuse_upgrade(boost::beast::tcp_stream stream, unsigned version, int status,
                    const std::string& code, const std::string& message);

// Whether a page may open the socket: no Origin header (not a browser), or one `cors` allows.
bool upgrade_origin_allowed(const CorsPolicy& cors, const UpgradeRequest& req);

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  // Messages over `max_message` bytes end the socket; frames beyond `max_queued` waiting to be
  // written are dropped.
  WebSocketSession(boost::beast::tcp_stream stream, std::size_t max_message,
                   std::size_t max_queued);
  virtual ~WebSocketSession() = default;
  WebSocketSession(const WebSocketSession&) = delete;
  WebSocketSession& operator=(const WebSocketSession&) = delete;

  // Accepts the upgrade; then on_open(), and on_message() for each message until the socket
  // ends. A failed accept stops the session.
  void run(UpgradeRequest req);

 protected:
  virtual void on_open() = 0;
  virtual void on_message(bool text, std::string data) = 0;
  // The socket has ended (an error, the peer went, or a failed accept): cancel what runs.
  virtual void on_stop() {}

  // Queues a text frame; nothing once closing or with the queue full.
  void send(std::string frame);
  // Closes with `code` and `reason` once the queue is written; nothing when already closing.
  void close(boost::beast::websocket::close_code code, const char* reason);
  bool closing() const { return closing_; }
  bool done() const { return done_; }
  boost::beast::websocket::stream<boost::beast::tcp_stream>::executor_type executor() {
    return ws_.get_executor();
  }

  template <class Derived>
  std::shared_ptr<Derived> self() {
    return std::static_pointer_cast<Derived>(shared_from_this());
  }

 private:
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  UpgradeRequest req_;
  boost::beast::flat_buffer incoming_;
  std::deque<std::string> queue_;
  std::size_t max_queued_;
  bool writing_ = false;
  bool closing_ = false;
  bool done_ = false;
  boost::beast::websocket::close_reason reason_;

  void read();
  void write_next();
  void stop();
};

}  // namespace qb::http
