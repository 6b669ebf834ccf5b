/*
 * Wraps the POSIX socket calls the sign-in receiver needs, in the order it uses them: listen, read
 * back the port, accept, read once, write, close. Waits for a connection and for the final close
 * are measured against a fixed steady-clock deadline, so interruptions and clock changes do not
 * lengthen them. Failures come back as the system's error text or a time-out text, except that
 * write_all returns a bool and close_after_answer reports nothing.
 */
#include "oauth/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace qb::oauth {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int err) { return std::system_category().message(err); }

// Milliseconds left until `deadline`, rounded up, in the range poll() takes.
int poll_timeout(Clock::time_point deadline) {
  // Rounding up keeps 0 for a deadline that has really passed: 0.4 ms left gives 1. The clamp
  // matters because poll() takes a negative timeout as "wait forever".
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// accept() errors that belong to a connection that went away, not to the listener (accept(2)).
bool is_transient_accept_error(int err) {
  // These codes make accept_within wait for the next connection. Others, such as EMFILE, end the
  // wait with a failure.
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

// May be called repeatedly: the descriptor is set to -1 after closing, so it is not closed a
// second time.
void UniqueFd::reset() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<UniqueFd> listen_on_loopback() {
  // Non-blocking so that accept() after a readiness report can never hang on a vanished peer.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(errno_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, which local_port then reads back.
  addr.sin_port = htons(0);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), SOMAXCONN) != 0) {
    return fail(errno_text(errno));
  }
  return Result<UniqueFd>(std::move(fd));
}

Result<std::uint16_t> local_port(const UniqueFd& socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(errno_text(errno));
  }
  if (addr.sin_family != AF_INET) {
    return fail(errno_text(EAFNOSUPPORT));
  }
  return Result<std::uint16_t>(ntohs(addr.sin_port));
}

// A limit of zero or less fails at once, without polling.
Result<UniqueFd> accept_within(const UniqueFd& listener, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (true) {
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) return fail(timed_out_text(limit));
    pollfd pfd{listener.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (ready == 0) continue;  // the deadline check above decides
    // The accepted socket does not inherit O_NONBLOCK: reads on it block up to their time-out.
    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection) return Result<UniqueFd>(std::move(connection));
    if (!is_transient_accept_error(errno)) return fail(errno_text(errno));
  }
}

Result<std::string> read_once(const UniqueFd& connection, std::size_t max_bytes,
                              std::chrono::milliseconds timeout) {
  // A zero timeval would mean "no time-out at all".
  const auto usec = std::max<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(timeout).count(), 1000);
  timeval tv{};
  // 1500 ms becomes 1 second and 500000 microseconds.
  tv.tv_sec = static_cast<time_t>(usec / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(usec % 1000000);
  if (::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return fail(errno_text(errno));
  }
  std::string buffer(max_bytes, '\0');
  while (true) {
    // Zero bytes mean the peer closed without sending; that is returned as an empty string, not as
    // a failure.
    const ssize_t n = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    if (n >= 0) {
      buffer.resize(static_cast<std::size_t>(n));
      return Result<std::string>(std::move(buffer));
    }
    if (errno == EINTR) continue;
    // An expired SO_RCVTIMEO shows up as one of these two codes.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return fail(timed_out_text(timeout));
    }
    return fail(errno_text(errno));
  }
}

bool write_all(const UniqueFd& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which would by
    // default end the process. send() may take only part of the bytes, so the loop continues with
    // the rest.
    const ssize_t n = ::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Closing a TCP socket with unread input can send a reset, which may destroy the answer before the
// browser has read it. So only the sending side is shut first, and input is discarded until the
// peer closes, `linger` passes or the cap is reached. The by-value parameter closes the descriptor
// on return.
void close_after_answer(UniqueFd connection, std::chrono::milliseconds linger) {
  if (!connection) return;
  if (::shutdown(connection.get(), SHUT_WR) != 0) return;
  const Clock::time_point deadline = Clock::now() + linger;
  char sink[4096];
  std::size_t discarded = 0;
  constexpr std::size_t kMaxDiscarded = 64 * 1024;
  while (discarded < kMaxDiscarded) {
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) break;
    pollfd pfd{connection.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // The socket itself is blocking; MSG_DONTWAIT keeps a false readiness report from holding this
    // call past the deadline.
    const ssize_t n = ::recv(connection.get(), sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;  // the peer closed its side, or the connection failed
    discarded += static_cast<std::size_t>(n);
  }
}

std::string timed_out_text(std::chrono::milliseconds waited) {
  // Whole seconds are worded as seconds: 600000 gives "timed out after 600 seconds", 1000 gives "1
  // second", and 1500 stays "1500 milliseconds".
  const long long ms = waited.count();
  if (ms % 1000 == 0) {
    const long long s = ms / 1000;
    return "timed out after " + std::to_string(s) + (s == 1 ? " second" : " seconds");
  }
  return "timed out after " + std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
}

}  // namespace qb::oauth
