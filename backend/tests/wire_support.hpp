#pragma once
// Talking to the service over loopback sockets: a keep-alive HTTP client, and one run of the
// real executable on a free port of 127.0.0.1 with its own data directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

extern char** environ;

namespace qb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

struct WireAnswer {
  int status = 0;  // 0: no answer (connection refused, closed, timed out)
  json body;
  bhttp::response<bhttp::string_body> raw;
};

// One connection, kept open between requests and reopened after a failure.
class WireClient {
 public:
  explicit WireClient(unsigned short port, std::string token = "")
      : port_(port), token_(std::move(token)) {}

  void set_token(std::string token) { token_ = std::move(token); }

  WireAnswer send(bhttp::verb method, const std::string& target, const std::string& body = "",
                  const std::map<std::string, std::string>& headers = {}) {
    WireAnswer a;
    try {
      if (!stream_) {
        stream_.emplace(io_);
        stream_->expires_after(std::chrono::seconds(10));
        stream_->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
      }
      bhttp::request<bhttp::string_body> req{method, target, 11};
      req.set(bhttp::field::host, "127.0.0.1");
      if (!token_.empty()) req.set(bhttp::field::authorization, "Bearer " + token_);
      if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
      for (const auto& [k, v] : headers) req.set(k, v);
      req.body() = body;
      req.prepare_payload();
      stream_->expires_after(std::chrono::seconds(10));
      bhttp::write(*stream_, req);
      beast::flat_buffer buffer;
      bhttp::read(*stream_, buffer, a.raw);
      a.status = static_cast<int>(a.raw.result_int());
      a.body = json::parse(a.raw.body(), nullptr, false);
      if (!a.raw.keep_alive()) stream_.reset();
    } catch (const std::exception&) {
      stream_.reset();
      a.status = 0;
    }
    return a;
  }

  WireAnswer get(const std::string& target) { return send(bhttp::verb::get, target); }
  WireAnswer post(const std::string& target, const json& body) {
    return send(bhttp::verb::post, target, body.dump());
  }
  WireAnswer put(const std::string& target, const json& body) {
    return send(bhttp::verb::put, target, body.dump());
  }

 private:
  asio::io_context io_;
  unsigned short port_;
  std::string token_;
  std::optional<beast::tcp_stream> stream_;
};

// One request on a fresh connection.
inline WireAnswer call(unsigned short port, bhttp::verb method, const std::string& target,
                       const std::string& body = "",
                       std::map<std::string, std::string> headers = {}) {
  WireClient client(port);
  return client.send(method, target, body, headers);
}

// Signs up through the service, follows the mailed link, answers the session token.
inline std::string wire_account(unsigned short port, const std::string& email) {
  WireClient c(port);
  auto up = c.post("/api/auth/sign-up/email",
                   {{"name", "Writer"}, {"email", email}, {"password", "long enough"}});
  EXPECT_EQ(up.status, 200) << up.raw.body();
  auto outbox = c.get("/dev/outbox?to=" + email);
  if (outbox.body["messages"].empty()) return "";
  auto ott = Harness::query_value(outbox.body["messages"][0]["deepLink"], "ott");
  auto in = c.post("/api/auth/one-time-token/verify", {{"token", ott}});
  EXPECT_EQ(in.status, 200) << in.raw.body();
  return in.body.value("token", "");
}

// quorbell-backend --listen 127.0.0.1:0 --data DIR [--dev --fast-password-hashing]; killed when
// the object goes. The log goes to `log` when one is given.
struct ProcessOptions {
  bool dev = true;
  std::filesystem::path log;
  // A listening socket handed over as descriptor 3 the way the service manager does it, with
  // LISTEN_FDS=1 and LISTEN_PID naming the service (or, with `handed_to_other`, another
  // process). --listen is still given.
  int handed_socket = -1;
  bool handed_to_other = false;
  std::vector<std::string> extra = {};  // more arguments, after the others
};

class Process {
 public:
  explicit Process(const std::filesystem::path& data, ProcessOptions options = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string log = options.log.empty() ? "/dev/null" : options.log.string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::string data_arg = data.string();
    std::vector<const char*> args = {QUORBELL_BACKEND_EXE, "--listen", "127.0.0.1:0", "--data",
                                     data_arg.c_str()};
    if (options.dev) {
      args.push_back("--dev");
      args.push_back("--fast-password-hashing");
    }
    for (const auto& a : options.extra) args.push_back(a.c_str());
    args.push_back(nullptr);
    // The process id is known only once it runs: a shell sets LISTEN_PID to its own and
    // replaces itself with the service, which keeps the id.
    const char* program = QUORBELL_BACKEND_EXE;
    if (options.handed_socket >= 0) {
      posix_spawn_file_actions_adddup2(&actions, options.handed_socket, 3);
      args.insert(args.begin(), {"/bin/sh", "-c",
                                 options.handed_to_other
                                     ? "export LISTEN_PID=1 LISTEN_FDS=1; exec \"$0\" \"$@\""
                                     : "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\""});
      program = "/bin/sh";
    }
    if (posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(args.data()), environ) !=
        0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    first_line_ = read_line(std::chrono::seconds(10));
    auto colon = first_line_.rfind(':');
    if (first_line_.rfind("listening on http://127.0.0.1:", 0) == 0)
      port_ = std::stoi(first_line_.substr(colon + 1));
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return pid_; }
  unsigned short port() const { return static_cast<unsigned short>(port_); }

  // Sends `signal` and answers the exit status (128 + signal when killed; -1 after the time-out).
  int stop(int signal) {
    kill(pid_, signal);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string first_line_;

  std::string read_line(std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
};

}  // namespace qb::test
