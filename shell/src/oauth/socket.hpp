#pragma once
// Loopback TCP plumbing for the sign-in receiver: owned descriptors, bounded waits, and errors as
// the texts that end up after the receiver's own prefixes.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "result.hpp"

namespace qb::oauth {

// Owns one file descriptor and closes it exactly once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
Result<UniqueFd> listen_on_loopback();

// The port `socket` is bound to.
Result<std::uint16_t> local_port(const UniqueFd& socket);

// Waits at most `limit` in total for one connection on `listener`. Transient failures of a
// connection that vanished before it was taken do not end the wait.
Result<UniqueFd> accept_within(const UniqueFd& listener, std::chrono::milliseconds limit);

// Sets a receive time-out of `timeout` on `connection` and reads once, at most `max_bytes`.
// An empty value means the peer closed without sending anything.
Result<std::string> read_once(const UniqueFd& connection, std::size_t max_bytes,
                              std::chrono::milliseconds timeout);

// Writes all of `bytes`; false when the peer went away. Never raises SIGPIPE.
bool write_all(const UniqueFd& connection, std::string_view bytes);

// Closes a connection that has been answered. The write side is shut first and whatever the peer
// still sends is discarded for up to `linger`, so unread request bytes do not make the kernel
// reset the connection and cut the answer short.
void close_after_answer(UniqueFd connection, std::chrono::milliseconds linger);

// "timed out after 600 seconds", "timed out after 300 milliseconds".
std::string timed_out_text(std::chrono::milliseconds waited);

}  // namespace qb::oauth
