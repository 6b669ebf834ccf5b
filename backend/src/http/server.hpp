#pragma once
// HTTP/1.1 server on Asio. Connections are read and written on a small set of network threads;
// handlers run on a separate worker pool so that slow work (password hashing, the database)
// never stalls other connections. Each connection has read, write and idle time-outs, and
// bodies are limited per route before they are read. A response with a stream body (server-sent
// events) is written as it is produced, with keep-alive comments; only its writes are timed,
// so a quiet but live stream is never cut, and the connection closes when the stream ends.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/router.hpp"

namespace qb::http {

struct ServerOptions {
  int network_threads = 2;
  int worker_threads = 4;
  std::chrono::seconds idle_timeout{60};    // waiting for the next request on a connection
  std::chrono::seconds read_timeout{30};    // from the first byte to the end of the body
  std::chrono::seconds write_timeout{30};
  std::size_t header_limit = 16 * 1024;
  // An open event stream with nothing to send gets a comment line this often, so that proxies
  // and clients see it is alive and a vanished client is noticed.
  std::chrono::milliseconds keepalive_interval{15000};
};

// Takes over a connection whose request asks for a WebSocket upgrade: the handler gets the
// socket and the request head, and owns both from then on (it accepts or refuses).
using UpgradeHandler = std::function<void(
    boost::beast::tcp_stream stream,
    boost::beast::http::request<boost::beast::http::empty_body> request)>;

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; port 0 picks a free port. Returns the bound address. Throws on failure.
  boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);

  // Hands WebSocket upgrades of paths that start with `prefix` to `handler` instead of the
  // router. Call before `start`.
  void add_upgrade(std::string prefix, UpgradeHandler handler);

  // Starts accepting and serving with `router` on background threads.
  void start(std::shared_ptr<const Router> router);

  // Stops accepting, ends open connections, waits for running handlers. Idempotent.
  void stop();

 private:
  ServerOptions options_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::thread_pool workers_;
  std::vector<std::thread> threads_;
  std::shared_ptr<const Router> router_;
  std::vector<std::pair<std::string, UpgradeHandler>> upgrades_;
  bool stopped_ = false;

  void accept();
};

}  // namespace qb::http
