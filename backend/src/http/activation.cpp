/*
 * Takes over a listening socket that the service manager opened. The environment says whether one
 * is meant for this process, and the kernel is then asked what descriptor 3 really is. Call it
 * once, before other threads start: the variables are removed on the first call, so a second finds
 * nothing, and changing the environment is not thread-safe.
 */
#include "http/activation.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qb::http {

namespace {

constexpr int kFirstHandedOver = 3;

// Missing, empty, negative or partly numeric values such as "3x" all count as absent, so they lead
// to no socket rather than an error.
std::optional<long> number(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n < 0) return std::nullopt;
  return n;
}

}  // namespace

std::optional<int> activation_socket() {
  auto pid = number("LISTEN_PID");
  auto count = number("LISTEN_FDS");
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!pid || !count || *pid != ::getpid() || *count == 0) return std::nullopt;
  if (*count > 1) {
    throw std::runtime_error("handed " + std::to_string(*count) +
                             " sockets; the service listens on one");
  }
  int fd = kFirstHandedOver;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) throw std::runtime_error("the handed-over socket (descriptor 3) is not open");
  ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);

  int type = 0, listening = 0, family = 0;
  socklen_t size = sizeof(int);
  bool ok = ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
  // getsockopt overwrites the size with the length it wrote, so it is set again before each call.
  size = sizeof(int);
  ok = ok && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
  size = sizeof(int);
  ok = ok && ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &size) == 0 &&
       (family == AF_INET || family == AF_INET6);
  if (!ok) throw std::runtime_error("the handed-over socket is not a listening TCP socket");
  return fd;
}

}  // namespace qb::http
