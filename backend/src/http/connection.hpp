#pragma once
// One HTTP connection of the server, and the state its connections share: the router, the
// thread pools, the count of open connections, the memory budget of request bodies and the
// list of idle connections that may be closed when the connection limit is reached.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"

namespace qb::http {

class Connection;

struct ServerState {
  ServerState(const ServerOptions& o, boost::asio::thread_pool& w, boost::asio::thread_pool& p)
      : options(o), workers(w), passwords(p) {}

  const ServerOptions& options;
  boost::asio::thread_pool& workers;
  boost::asio::thread_pool& passwords;
  std::shared_ptr<const Router> router;
  std::string listen_host;
  // WebSocket paths by prefix, fixed before the server starts.
  std::vector<std::pair<std::string, UpgradeHandler>> upgrades;

  std::atomic<int> connections{0};

  // Bytes of request bodies being read or handled. `reserve` fails past the budget.
  bool reserve_body(std::size_t bytes);
  void release_body(std::size_t bytes) { body_bytes_ -= bytes; }

  // Connections waiting for their next request, oldest first.
  using IdleList = std::list<std::weak_ptr<Connection>>;
  IdleList::iterator add_idle(std::weak_ptr<Connection> c);
  void remove_idle(IdleList::iterator it);
  // Asks the longest-idle connection to close; false when none is idle.
  bool shed_idle();

 private:
  std::atomic<std::size_t> body_bytes_{0};
  std::mutex idle_mutex_;
  IdleList idle_;
};

// Starts serving `socket`; the connection keeps itself alive while it has work.
void serve(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state);

}  // namespace qb::http
