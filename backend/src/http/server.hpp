#pragma once
// HTTP/1.1 server on Asio. Connections are read and written on a small set of network threads;
// handlers, session checks and event-stream polls run on a separate worker pool so that the
// database never stalls other connections, and password routes run on a small pool of their
// own. Each connection has read, write and idle time-outs. Before a body is read the server
// checks the Host header, the route's body limit, the caller's session (for routes that need
// one) and a budget for all bodies in flight. Past the connection limit the longest-idle
// connection is closed to make room, or the newcomer is answered 503; accept errors (such as
// running out of descriptors) back off instead of spinning. A response with a stream body
// (server-sent events) is written as it is produced, with keep-alive comments; only its writes
// are timed, so a quiet but live stream is never cut, and the connection closes when the stream
// ends. Every refused request is logged.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/chaos.hpp"
#include "http/router.hpp"

namespace qb::http {

struct ServerState;

struct ServerOptions {
  int network_threads = 2;
  int worker_threads = 4;
  int password_threads = 2;
  std::chrono::seconds idle_timeout{60};  // waiting for the next request on a connection
  std::chrono::seconds read_timeout{30};  // from the first byte to the end of the body
  std::chrono::seconds write_timeout{30};
  std::size_t header_limit = 16 * 1024;
  // Open connections at most; also never more than the descriptor limit less
  // `reserved_descriptors`, which stay for the database, stored files and the log.
  int max_connections = 512;
  int reserved_descriptors = 32;
  // Request bodies being read or handled, together.
  std::size_t max_body_bytes_in_flight = 64 * 1024 * 1024;
  // How long a refused request's body is read and dropped before the connection closes.
  std::chrono::seconds drain_timeout{2};
  // An open event stream with nothing to send gets a comment line this often, so that proxies
  // and clients see it is alive and a vanished client is noticed.
  std::chrono::milliseconds keepalive_interval{15000};
  // Development runs only: faults injected into a share of requests (see chaos.hpp).
  std::shared_ptr<chaos::Chaos> chaos = nullptr;
};

// Takes over a connection whose request asks for a WebSocket upgrade: the handler gets the
// socket and the request head, and owns both from then on (it accepts or refuses).
using UpgradeHandler =
    std::function<void(boost::beast::tcp_stream stream,
                       boost::beast::http::request<boost::beast::http::empty_body> request)>;

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; port 0 picks a free port. Returns the bound address. Throws on failure.
  boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);

  // Serves on `fd`, a socket already bound and listening (such as one the service manager
  // handed over), instead of binding one; the server owns it from then on. Returns its address.
  // Throws on failure.
  boost::asio::ip::tcp::endpoint adopt(int fd);

  // Hands WebSocket upgrades of paths that start with `prefix` to `handler` instead of the
  // router, once the Host header has been checked. Call before `start`.
  void add_upgrade(std::string prefix, UpgradeHandler handler);

  // Starts accepting and serving with `router` on background threads.
  void start(std::shared_ptr<const Router> router);

  // Stops accepting, ends open connections, waits for running handlers. Idempotent.
  void stop();

 private:
  ServerOptions options_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_retry_;
  boost::asio::thread_pool workers_;
  boost::asio::thread_pool passwords_;
  std::shared_ptr<ServerState> state_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  // Accept errors: the current back-off, and how many were not logged since the last report.
  std::chrono::milliseconds accept_backoff_{0};
  std::chrono::steady_clock::time_point accept_reported_{};
  int accept_unreported_ = 0;

  void accept();
  void on_accept_error(const boost::system::error_code& ec);
  int connection_limit() const;
  void turn_away(boost::asio::ip::tcp::socket socket);
};

}  // namespace qb::http
