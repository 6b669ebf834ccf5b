#pragma once
// The local service, made sure of before the window opens. The interface was built for one
// service address; when that is this machine's loopback address and nothing answers there, an
// installed shell (the service installed beside it) first asks the user's service manager to
// open the service's socket, which starts the service on its first connection. Where that does
// not work (no user manager: a container, a chroot, a session started without systemd), the
// shell starts the installed service itself and stops it again when it ends.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::services {

struct LoopbackAddress {
  std::string host;  // numeric IPv4
  std::uint16_t port = 0;

  // HOST:PORT, as the service's --listen takes it.
  std::string text() const;
};

// The loopback address an http:// service URL names (127.0.0.1 or localhost, any port, port 80
// when none is given); nothing for a service elsewhere.
std::optional<LoopbackAddress> loopback_address(std::string_view service_url);

// Whether something accepts a TCP connection at the address (within a short wait).
bool accepts_connections(const LoopbackAddress& address);

// The service installed beside the shell: RELATIVE resolved against the folder of the shell's
// executable, when that is an executable file.
std::optional<std::string> installed_service(const std::string& shell_executable,
                                             std::string_view relative);

struct LocalServiceOptions {
  LoopbackAddress address;
  // The installed service's executable.
  std::string service;
  // Asks the user's service manager to open the service's socket; not run when empty.
  std::vector<std::string> open_socket;
  // How long the manager may take, and then the socket to answer.
  std::chrono::milliseconds manager_wait{5000};
  // How long a service started here may take to answer.
  std::chrono::milliseconds start_wait{15000};
};

enum class LocalServiceState {
  kAnswering,     // something answered at the address already
  kSocketOpened,  // the service manager opened the socket
  kStarted,       // the shell started the service and owns it
  kFailed,        // nothing answers
};

// Owns the service process it started, if any: it is asked to stop (SIGTERM, then SIGKILL
// after a grace period) when this is destroyed, and when the shell's thread that started it
// ends without that.
class LocalService {
 public:
  // Runs the steps above, waiting at most the options' times.
  static LocalService ensure(const LocalServiceOptions& options);

  LocalService() = default;
  LocalService(LocalService&& other) noexcept;
  LocalService& operator=(LocalService&& other) noexcept;
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;
  ~LocalService();

  LocalServiceState state() const { return state_; }
  // The service process this owns, or -1.
  pid_t process() const { return process_; }

 private:
  void stop();

  LocalServiceState state_ = LocalServiceState::kFailed;
  pid_t process_ = -1;
};

}  // namespace qb::services
