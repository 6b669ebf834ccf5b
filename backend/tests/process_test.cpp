// The real executable over real sockets: start-up line, persistence across a restart, limits,
// CORS on the wire and a clean stop on SIGTERM.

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
#include <thread>

#include "test_support.hpp"

extern char** environ;

namespace qb::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// One run of quorbell-backend on 127.0.0.1 with a free port; stopped when the object goes.
class Process {
 public:
  explicit Process(const std::filesystem::path& data) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string data_arg = data.string();
    const char* argv[] = {QUORBELL_BACKEND_EXE, "--listen", "127.0.0.1:0", "--data", data_arg.c_str(),
                          "--dev", "--fast-password-hashing", nullptr};
    if (posix_spawn(&pid_, QUORBELL_BACKEND_EXE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      throw std::runtime_error("spawn failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    first_line_ = read_line(std::chrono::seconds(10));
    auto colon = first_line_.rfind(':');
    if (first_line_.rfind("listening on http://127.0.0.1:", 0) == 0) port_ = std::stoi(first_line_.substr(colon + 1));
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  const std::string& first_line() const { return first_line_; }
  unsigned short port() const { return static_cast<unsigned short>(port_); }

  // Sends `signal` and answers the exit status (or -1 after the time-out).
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

struct WireAnswer {
  int status = 0;
  json body;
  bhttp::response<bhttp::string_body> raw;
};

WireAnswer call(unsigned short port, bhttp::verb method, const std::string& target, const std::string& body = "",
                std::map<std::string, std::string> headers = {}) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> req{method, target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  bhttp::write(stream, req);
  beast::flat_buffer buffer;
  WireAnswer a;
  bhttp::read(stream, buffer, a.raw);
  a.status = static_cast<int>(a.raw.result_int());
  a.body = json::parse(a.raw.body(), nullptr, false);
  return a;
}

TEST(Process, ServesOverLoopbackKeepsDataAcrossRestartsAndStopsCleanly) {
  TempDir dir;
  auto data = dir.path() / "data";
  {
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    auto up = call(p.port(), bhttp::verb::post, "/api/auth/sign-up/email",
                   json{{"name", "Pat"}, {"email", "pat@example.com"}, {"password", "long enough"}}.dump(),
                   {{"Origin", "quorbell-ui://app"}});
    ASSERT_EQ(up.status, 200) << up.raw.body();
    EXPECT_EQ(up.raw["Access-Control-Allow-Origin"], "quorbell-ui://app");
    EXPECT_EQ(up.raw["Access-Control-Expose-Headers"], "set-auth-token");

    auto outbox = call(p.port(), bhttp::verb::get, "/dev/outbox?to=pat@example.com");
    ASSERT_EQ(outbox.body["messages"].size(), 1u);
    auto ott = Harness::query_value(outbox.body["messages"][0]["deepLink"], "ott");
    auto in = call(p.port(), bhttp::verb::post, "/api/auth/one-time-token/verify", json{{"token", ott}}.dump());
    EXPECT_EQ(in.status, 200);

    // A body over the route's limit is refused before it is read.
    auto big = call(p.port(), bhttp::verb::post, "/api/auth/sign-in/email",
                    "{\"email\":\"" + std::string(64 * 1024, 'x') + "\"}");
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body["code"], "PAYLOAD_TOO_LARGE");

    EXPECT_EQ(p.stop(SIGTERM), 0);
  }
  {
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    auto in = call(p.port(), bhttp::verb::post, "/api/auth/sign-in/email",
                   json{{"email", "pat@example.com"}, {"password", "long enough"}}.dump());
    ASSERT_EQ(in.status, 200) << in.raw.body();
    std::string token(in.raw["set-auth-token"]);
    auto boot = call(p.port(), bhttp::verb::get, "/app/bootstrap", "", {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(boot.status, 200);
    EXPECT_EQ(boot.body["user"]["name"], "Pat");
    EXPECT_EQ(p.stop(SIGINT), 0);
  }
}

TEST(Process, RefusesBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"--listen", "nowhere"}},
      {{"--listen", "127.0.0.1:99999"}},
      {{"--fast-password-hashing"}},
      {{"--unknown"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {QUORBELL_BACKEND_EXE};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, QUORBELL_BACKEND_EXE, &actions, nullptr, const_cast<char**>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args[0];
  }
}

}  // namespace
}  // namespace qb::test
