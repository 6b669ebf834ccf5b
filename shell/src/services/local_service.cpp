/*
 * Makes sure something answers on a loopback address, and ends the service process if it was
 * started here. LocalService::ensure first looks for a service that already answers, then runs the
 * optional command that opens its socket, and last starts the service as a child. The returned
 * object owns that child through process_, and both the destructor and move assignment call stop.
 * The waits poll and sleep in the calling thread, so ensure and stop can block it for seconds.
 */
#include "services/local_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <thread>
#include <utility>

#include "services/unique_fd.hpp"

namespace qb::services {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollStep = std::chrono::milliseconds(20);
// The limit for one connection attempt. The loops check their deadline after an attempt, so they
// can overrun it by about this much.
constexpr int kConnectWaitMs = 500;
// Granted after SIGTERM, and once more after SIGKILL for the child to be reaped.
constexpr auto kStopGrace = std::chrono::seconds(5);

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The views need not end in NUL, so equal sizes are required first and then bound the
  // comparison.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Waits for the child to end until the deadline; true once it has (and is reaped).
bool reaped_by(pid_t pid, Clock::time_point deadline, int* status = nullptr) {
  for (;;) {
    int ignored = 0;
    const pid_t done = ::waitpid(pid, status != nullptr ? status : &ignored, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended. The child is
    // asked before the clock, so even a deadline already past gets one look.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

// The child of a service started here gets SIGTERM if the thread that started it ends first.
void stop_with_parent(gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Starts ARGV (the program looked up in PATH when it has no slash); -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, bool quiet, bool owned) {
  // The pointers borrow from argv, which has to outlive the spawn call; the null marks the end of
  // the list.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would start the program through an intermediate
  // process, and waitpid could not follow it.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH |
                                        G_SPAWN_STDIN_FROM_DEV_NULL);
  if (quiet) {
    flags =
        static_cast<GSpawnFlags>(flags | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  }
  GPid pid = -1;
  GError* error = nullptr;
  // The hook runs in the child between fork and exec, and the setting it makes survives the exec.
  if (!g_spawn_async(nullptr, args.data(), nullptr, flags, owned ? stop_with_parent : nullptr,
                     nullptr, &pid, &error)) {
    g_printerr("Quorbell: could not run %s: %s\n", argv.front().c_str(), error->message);
    g_error_free(error);
    return -1;
  }
  return pid;
}

// Polls the address until it answers or the deadline passes.
bool answers_by(const LoopbackAddress& address, Clock::time_point deadline) {
  for (;;) {
    if (accepts_connections(address)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace

std::string LoopbackAddress::text() const { return host + ":" + std::to_string(port); }

std::optional<LoopbackAddress> loopback_address(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size() ||
      !equals_ignoring_case(url.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // Trailing slashes are gone by now, so a slash found here begins a path. An "@" is refused
  // because the host would be what follows it.
  if (url.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  const auto colon = url.find(':');
  // Without a colon the position is npos, and substr then takes the whole rest as the host.
  const std::string_view host = url.substr(0, colon);
  if (host != "127.0.0.1" && !equals_ignoring_case(host, "localhost")) return std::nullopt;
  unsigned port = 80;
  if (colon != std::string_view::npos) {
    const std::string_view digits = url.substr(colon + 1);
    const char* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, port);
    // from_chars stops at the first character that is no digit, so "80x" fails the end test. The
    // range is checked before the cast to 16 bits, where 65616 would turn into 80.
    if (digits.empty() || error != std::errc() || at != end || port == 0 || port > 65535) {
      return std::nullopt;
    }
  }
  return LoopbackAddress{"127.0.0.1", static_cast<std::uint16_t>(port)};
}

// Tries a TCP connection and closes it again; no data is sent, so this shows a listener, not a
// healthy service.
bool accepts_connections(const LoopbackAddress& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(address.port);
  if (::inet_pton(AF_INET, address.host.c_str(), &target.sin_addr) != 1) return false;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;
  // POLLOUT only says that the attempt is over. SO_ERROR then tells how: 0 for connected,
  // ECONNREFUSED when nobody listens.
  pollfd waiting{fd.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, kConnectWaitMs) != 1) return false;
  int failure = 0;
  socklen_t size = sizeof failure;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
}

std::optional<std::string> installed_service(const std::string& shell_executable,
                                             std::string_view relative) {
  std::error_code error;
  const auto folder = std::filesystem::path(shell_executable).parent_path();
  const auto candidate = std::filesystem::weakly_canonical(folder / relative, error);
  if (error) return std::nullopt;
  struct stat info {};
  // Directories can pass the X_OK test too, so the file type is checked as well.
  if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(candidate.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return candidate.string();
}

LocalService LocalService::ensure(const LocalServiceOptions& options) {
  LocalService result;
  if (accepts_connections(options.address)) {
    result.state_ = LocalServiceState::kAnswering;
    return result;
  }

  if (!options.open_socket.empty()) {
    // One deadline covers both the run of the command and the wait for the socket after it.
    const auto deadline = Clock::now() + options.manager_wait;
    const pid_t manager = spawn(options.open_socket, true, false);
    int status = 0;
    if (manager > 0 && !reaped_by(manager, deadline, &status)) {
      ::kill(manager, SIGKILL);
      // Collects the killed command so that it does not remain as a zombie.
      reaped_by(manager, Clock::now() + kStopGrace);
    } else if (manager > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               answers_by(options.address, deadline)) {
      result.state_ = LocalServiceState::kSocketOpened;
      return result;
    }
  }

  const std::string listen = options.address.text();
  // This child keeps its output, unlike the command above, and is tied to the life of the calling
  // thread.
  result.process_ = spawn({options.service, "--listen", listen}, false, true);
  if (result.process_ < 0) return result;
  const auto deadline = Clock::now() + options.start_wait;
  for (;;) {
    if (accepts_connections(options.address)) {
      result.state_ = LocalServiceState::kStarted;
      return result;
    }
    int status = 0;
    if (::waitpid(result.process_, &status, WNOHANG) == result.process_) {
      // It ended (the address taken, its data folder unusable): whatever answers now is not
      // the service started here.
      result.process_ = -1;
      g_printerr("Quorbell: the local service %s ended (%s %d) before it answered on %s\n",
                 options.service.c_str(), WIFSIGNALED(status) ? "signal" : "exit status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), listen.c_str());
      break;
    }
    if (Clock::now() >= deadline) {
      g_printerr("Quorbell: the local service %s did not answer on %s in time\n",
                 options.service.c_str(), listen.c_str());
      result.stop();
      break;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // The child has ended or been stopped by now, so an answer comes from another process, and this
  // object does not own it.
  result.state_ = accepts_connections(options.address) ? LocalServiceState::kAnswering
                                                       : LocalServiceState::kFailed;
  return result;
}

// The source is left with -1, so only one object ever stops the child.
LocalService::LocalService(LocalService&& other) noexcept
    : state_(other.state_), process_(std::exchange(other.process_, -1)) {}

LocalService& LocalService::operator=(LocalService&& other) noexcept {
  if (this != &other) {
    // A child already held is ended before the new one is taken over; overwriting its pid would
    // leave it running.
    stop();
    state_ = other.state_;
    process_ = std::exchange(other.process_, -1);
  }
  return *this;
}

LocalService::~LocalService() { stop(); }

void LocalService::stop() {
  // Cleared before the signals, so a second call does nothing.
  const pid_t pid = std::exchange(process_, -1);
  // Must not reach kill: a pid of -1 would signal every process the user may signal, and 0 the own
  // process group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // A child that ignores SIGTERM is killed after the grace time, so this can take up to about ten
  // seconds.
  if (!reaped_by(pid, Clock::now() + kStopGrace)) {
    ::kill(pid, SIGKILL);
    reaped_by(pid, Clock::now() + kStopGrace);
  }
}

}  // namespace qb::services
