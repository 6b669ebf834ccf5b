/*
 * Checks how the shell finds a backend on this machine and, if none answers, gets one running.
 * LocalService::ensure first tries the address, then runs the command that asks a service manager
 * to open the socket, and finally starts the service itself; the tests cover the outcome of each
 * step. Real sockets and child processes are used, so each test of ensure gets a free port and its
 * own data folder from the fixture, set up before ensure is called because children inherit the
 * environment.
 */
#include "services/local_service.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "services/unique_fd.hpp"
#include "test_support.hpp"

namespace qb::services {
namespace {

namespace fs = std::filesystem;
using qb::testing::TempDir;

TEST(LocalServiceAddress, OnlyThisMachinesHttpAddressesAreLocal) {
  struct Case {
    const char* url;
    std::optional<std::string> address;
  };
  // An accepted address is reduced to host and port: localhost in any case becomes the numeric
  // form, a missing port becomes 80 and a lone trailing slash is dropped. Ports 0 and 65536 lie
  // just outside the valid range. Another scheme, a user name or a longer path is refused.
  const Case cases[] = {
      {"http://127.0.0.1:8731", "127.0.0.1:8731"},   {"http://127.0.0.1:8731/", "127.0.0.1:8731"},
      {"HTTP://LocalHost:9000", "127.0.0.1:9000"},   {"http://127.0.0.1", "127.0.0.1:80"},
      {"https://127.0.0.1:8731", std::nullopt},      {"http://api.quorbell.example", std::nullopt},
      {"http://127.0.0.1.example:80", std::nullopt}, {"http://user@127.0.0.1:80", std::nullopt},
      {"http://127.0.0.1:8731/api", std::nullopt},   {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1:87a1", std::nullopt},       {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto address = loopback_address(c.url);
    EXPECT_EQ(address ? std::optional(address->text()) : std::nullopt, c.address) << c.url;
  }
}

// The same path is checked as missing, as a plain file, as an executable and as a folder. The
// relative part starts from the shell's folder, and the result comes back without the parent step.
TEST(LocalServiceAddress, TheInstalledServiceIsAnExecutableBesideTheShell) {
  TempDir prefix;
  fs::create_directories(prefix.path() / "bin");
  fs::create_directories(prefix.path() / "libexec/quorbell");
  const auto shell = (prefix.path() / "bin/quorbell").string();
  const auto service = prefix.path() / "libexec/quorbell/quorbell-backend";
  constexpr auto relative = "../libexec/quorbell/quorbell-backend";

  EXPECT_EQ(installed_service(shell, relative), std::nullopt);
  std::ofstream(service) << "#!/bin/sh\n";
  EXPECT_EQ(installed_service(shell, relative), std::nullopt) << "not executable";
  // Adds the execute bit and leaves the other permissions alone, so this bit is the only change
  // between refusal and acceptance.
  fs::permissions(service, fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(installed_service(shell, relative), service.string());
  fs::remove(service);
  // Folders usually carry execute bits as well, so testing that bit alone would accept this one.
  fs::create_directory(service);
  EXPECT_EQ(installed_service(shell, relative), std::nullopt) << "a folder";
}

// A loopback port that was free a moment ago.
std::uint16_t free_port() {
  // The port in the zeroed address is 0, which asks the kernel to pick one; getsockname then reads
  // the choice back. The descriptor closes on return, which leaves the port for the caller to use.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

UniqueFd listen_on(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Nothing here calls accept. The kernel completes connections into the backlog by itself, so a
  // listening socket is enough for a connection attempt to succeed.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 8) != 0) {
    throw std::runtime_error("cannot listen");
  }
  return fd;
}

// The status line of GET PATH at the address.
std::string status_line(const LoopbackAddress& address, const std::string& path) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(address.port);
  ::inet_pton(AF_INET, address.host.c_str(), &target.sin_addr);
  // Failures give an empty string, which simply does not match the expected status line.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return {};
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + address.text() + "\r\nConnection: close\r\n\r\n";
  if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return {};
  }
  std::string answer;
  char buffer[512];
  ssize_t got = 0;
  // A reply may arrive in pieces, so reading goes on until the first line is complete, the peer
  // closes or an error occurs.
  while (answer.find("\r\n") == std::string::npos &&
         (got = ::read(fd.get(), buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer.substr(0, answer.find("\r\n"));
}

class LocalServiceStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // A service started here keeps its data in the test's folder, not the user's.
    const char* before = std::getenv("XDG_DATA_HOME");
    // An unset variable is kept apart from an empty one, so that TearDown can restore either state
    // exactly.
    saved_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    options_.address = {"127.0.0.1", free_port()};
    options_.service = QUORBELL_TEST_SERVICE;
    options_.manager_wait = std::chrono::seconds(10);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  // A stand-in for the user's service manager that leaves a mark when asked.
  std::vector<std::string> marking_manager(const char* exit_status) {
    // The argument after the script becomes $0 in the shell, so the marker's path needs no quoting
    // inside the script text.
    return {"/bin/sh", "-c", "touch \"$0\"; exit " + std::string(exit_status), marker()};
  }
  std::string marker() const { return (scratch_.path() / "asked").string(); }

  TempDir data_;
  TempDir scratch_;
  std::optional<std::string> saved_;
  LocalServiceOptions options_;
};

TEST_F(LocalServiceStart, AnAnsweringAddressIsLeftAlone) {
  // The descriptor has to stay open for the whole test, since closing it would free the address
  // before ensure looks at it.
  UniqueFd listening = listen_on(options_.address.port);
  options_.open_socket = marking_manager("0");
  const auto service = LocalService::ensure(options_);
  EXPECT_EQ(service.state(), LocalServiceState::kAnswering);
  // A process of -1 means that no child belongs to this object.
  EXPECT_EQ(service.process(), -1);
  EXPECT_FALSE(fs::exists(marker())) << "the service manager was asked nonetheless";
}

TEST_F(LocalServiceStart, TheServiceManagerOpeningTheSocketIsEnough) {
  // The manager's socket: opened by this test once the stand-in is run.
  const auto fifo = scratch_.path() / "opened";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Declared outside the thread so that the socket stays open after the lambda returns, while
  // ensure is still checking the address.
  UniqueFd opened;
  std::thread manager([&] {
    // Opening the pipe for reading blocks until the manager command opens it for writing. The
    // socket therefore appears only after ensure has run that command.
    std::ifstream(fifo).get();
    opened = listen_on(options_.address.port);
  });
  options_.open_socket = {"/bin/sh", "-c", "echo > \"$0\"", fifo.string()};
  const auto service = LocalService::ensure(options_);
  manager.join();
  EXPECT_EQ(service.state(), LocalServiceState::kSocketOpened);
  EXPECT_EQ(service.process(), -1);
}

TEST_F(LocalServiceStart, WithoutAServiceManagerTheShellRunsTheServiceUntilItEnds) {
  options_.open_socket = marking_manager("1");
  // Held in an optional so that the test can end the object's life at a chosen moment with reset.
  std::optional<LocalService> service = LocalService::ensure(options_);
  EXPECT_TRUE(fs::exists(marker())) << "the service manager was not asked first";
  ASSERT_EQ(service->state(), LocalServiceState::kStarted);
  ASSERT_GT(service->process(), 0);
  // The request follows at once without retrying, so ensure must not return before the service
  // answers.
  EXPECT_EQ(status_line(options_.address, "/api/health"), "HTTP/1.1 200 OK");
  // The folder appears below the temporary data path, which shows that the child received the
  // changed environment.
  EXPECT_TRUE(fs::is_directory(data_.path() / "quorbell/backend"));

  // Copied before the reset, since the object can no longer be asked afterwards.
  const pid_t pid = service->process();
  service.reset();
  EXPECT_FALSE(accepts_connections(options_.address)) << "the service still answers";
  // Signal 0 delivers nothing and only checks that the process exists. An ended child that was not
  // waited for still exists, so this also requires the child to have been reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the service process is left";
}

TEST_F(LocalServiceStart, AServiceThatEndsAtOnceIsReportedAtOnce) {
  options_.service = "/bin/false";
  const auto started = std::chrono::steady_clock::now();
  const auto service = LocalService::ensure(options_);
  EXPECT_EQ(service.state(), LocalServiceState::kFailed);
  EXPECT_EQ(service.process(), -1);
  // Half the start limit separates noticing the child's exit from waiting until the time runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, options_.start_wait / 2);
}

}  // namespace
}  // namespace qb::services
