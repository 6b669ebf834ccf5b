/*
 * Accepts connections on an Asio acceptor, hands each one to the connection code, and owns the
 * network threads and the two handler pools. Exactly one accept or one retry timer is pending
 * while the server runs, and each completion arranges the next. A listening socket has to be set
 * up by binding or adopting before the start, and upgrade handlers have to be added before it too.
 * Stopping ends the accept chain, drains the pools and then ends the network threads.
 */
#include "http/server.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>

#include "http/connection.hpp"
#include "util/log.hpp"

namespace qb::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The wait doubles from 10 ms through 20, 40 and so on to 640, then stays at 1000 ms until an
// accept succeeds.
constexpr std::chrono::milliseconds kFirstBackoff{10};
constexpr std::chrono::milliseconds kLongestBackoff{1000};
constexpr std::chrono::seconds kAcceptReportEvery{10};

}  // namespace

// Members are initialised in the order of their declaration, so the options and both pools exist
// by the time the shared state is built from them.
Server::Server(ServerOptions options)
    : options_(options),
      acceptor_(io_),
      accept_retry_(io_),
      workers_(static_cast<std::size_t>(options.worker_threads)),
      passwords_(static_cast<std::size_t>(options.password_threads)),
      state_(std::make_shared<ServerState>(options_, workers_, passwords_)) {}

// The network threads use the members, and destroying a thread that was not joined ends the
// process, so everything is stopped first.
Server::~Server() { stop(); }

tcp::endpoint Server::listen(const std::string& host, std::uint16_t port) {
  // Takes a numeric address only; a host name such as "localhost" throws.
  auto address = asio::ip::make_address(host);
  tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol());
  // Has to be set before bind, or a restart could fail while old connections of the port are still
  // in TIME_WAIT.
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  state_->listen_host = address.to_string();
  // Asks the socket rather than returning `endpoint`, which still says 0 when the system picked
  // the port.
  return acceptor_.local_endpoint();
}

tcp::endpoint Server::adopt(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  // Asio must be told the protocol when it takes over a descriptor, so the address family is read
  // from the socket first.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw boost::system::system_error(errno, boost::system::system_category(), "getsockname");
  }
  acceptor_.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd);
  auto endpoint = acceptor_.local_endpoint();
  // The Host check accepts the socket's own address, as it does the one given to listen().
  state_->listen_host = endpoint.address().to_string();
  return endpoint;
}

void Server::add_upgrade(std::string prefix, UpgradeHandler handler) {
  state_->upgrades.emplace_back(std::move(prefix), std::move(handler));
}

void Server::start(std::shared_ptr<const Router> router) {
  // The router is in place before the first accept, and the accept is queued before the threads
  // start: run() returns at once when it has no work.
  state_->router = std::move(router);
  accept();
  for (int i = 0; i < options_.network_threads; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

// Read anew for each accepted connection, so a changed descriptor limit counts at once. With the
// default options, 256 descriptors leave room for 224 connections, while 1024 leave 992 and the
// configured 512 applies. The result is at least 1 even when the reserve exceeds the limit.
int Server::connection_limit() const {
  int limit = options_.max_connections;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    // Widened to a signed type first, since the unsigned limit would wrap when it is below the
    // reserve.
    auto room = static_cast<long long>(files.rlim_cur) - options_.reserved_descriptors;
    limit = static_cast<int>(std::min<long long>(limit, room));
  }
  return std::max(limit, 1);
}

void Server::accept() {
  acceptor_.async_accept(
      asio::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
        if (ec) return on_accept_error(ec);
        accept_backoff_ = std::chrono::milliseconds(0);
        // At the limit the newcomer is served only if an idle connection could be closed for it.
        if (state_->connections.load() >= connection_limit() && !state_->shed_idle()) {
          turn_away(std::move(socket));
        } else {
          serve(std::move(socket), state_);
        }
        accept();
      });
}

// Out of descriptors (or memory), accept fails at once for as long as connections wait, so
// retrying at once would spin. Wait a little longer each time, close an idle connection to
// free a descriptor, and report the failures at most every few seconds.
void Server::on_accept_error(const boost::system::error_code& ec) {
  // The acceptor was closed by stop(), so the chain of accepts ends here.
  if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
  // The first failure doubles 0, which the clamp raises to 10 ms.
  accept_backoff_ = std::clamp(accept_backoff_ * 2, kFirstBackoff, kLongestBackoff);
  if (ec == asio::error::no_descriptors || ec.value() == ENFILE) state_->shed_idle();
  auto now = std::chrono::steady_clock::now();
  if (now - accept_reported_ >= kAcceptReportEvery) {
    std::string more = accept_unreported_ > 0 ? " (" + std::to_string(accept_unreported_) +
                                                    " more since the last report)"
                                              : "";
    log::warn("accept failed: " + ec.message() + more + "; retrying in " +
              std::to_string(accept_backoff_.count()) + " ms");
    accept_reported_ = now;
    accept_unreported_ = 0;
  } else {
    ++accept_unreported_;
  }
  accept_retry_.expires_after(accept_backoff_);
  accept_retry_.async_wait([this](boost::system::error_code e) {
    // A cancelled wait reports an error and starts no new accept.
    if (!e) accept();
  });
}

// Past the connection limit with no idle connection to close: a fixed answer, then close.
void Server::turn_away(tcp::socket socket) {
  // Static because the write finishes after this function returns and its buffer does not own the
  // bytes.
  static const std::string kBusy = [] {
    std::string body =
        R"({"code":"BUSY","message":"The service is busy. Please try again shortly."})";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Retry-After: 1\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  boost::system::error_code ignored;
  auto peer = socket.remote_endpoint(ignored);
  log::warn("refused connection" +
            (ignored ? std::string() : " from " + peer.address().to_string()) +
            " -> 503 (connection limit)");
  // The completion handler holds the socket, which keeps it open until the answer is written.
  auto s = std::make_shared<tcp::socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(kBusy), [s](boost::system::error_code, std::size_t) {
    boost::system::error_code e;
    s->shutdown(tcp::socket::shutdown_both, e);
    s->close(e);
  });
}

// Waits for the pools and the network threads, so it must not be called from one of them.
void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  // Runs on a network thread, where the acceptor and the timer are otherwise used.
  asio::post(io_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    accept_retry_.cancel();
  });
  // The pools are joined while the network threads still run; stopping io_ first would leave
  // whatever the last handlers hand back to it undone.
  workers_.join();
  passwords_.join();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

}  // namespace qb::http
