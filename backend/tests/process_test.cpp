// The real executable over real sockets: start-up line, persistence across a restart, limits,
// CORS on the wire, the local public-site pages, a socket handed over by the service manager and
// a clean stop on SIGTERM.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "wire_support.hpp"

namespace qb::test {
namespace {

TEST(Process, ServesOverLoopbackKeepsDataAcrossRestartsAndStopsCleanly) {
  TempDir dir;
  auto data = dir.path() / "data";
  {
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    auto up = call(
        p.port(), bhttp::verb::post, "/api/auth/sign-up/email",
        json{{"name", "Pat"}, {"email", "pat@example.com"}, {"password", "long enough"}}.dump(),
        {{"Origin", "quorbell-ui://app"}});
    ASSERT_EQ(up.status, 200) << up.raw.body();
    EXPECT_EQ(up.raw["Access-Control-Allow-Origin"], "quorbell-ui://app");
    EXPECT_EQ(up.raw["Access-Control-Expose-Headers"], "set-auth-token");

    auto outbox = call(p.port(), bhttp::verb::get, "/dev/outbox?to=pat@example.com");
    ASSERT_EQ(outbox.body["messages"].size(), 1u);
    auto ott = Harness::query_value(outbox.body["messages"][0]["deepLink"], "ott");
    auto in = call(p.port(), bhttp::verb::post, "/api/auth/one-time-token/verify",
                   json{{"token", ott}}.dump());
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
    auto boot = call(p.port(), bhttp::verb::get, "/app/bootstrap", "",
                     {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(boot.status, 200);
    EXPECT_EQ(boot.body["user"]["name"], "Pat");
    EXPECT_EQ(p.stop(SIGINT), 0);
  }
}

// Every page of the public web site that the client opens is answered by this service itself,
// and says that it is the local one.
TEST(Process, ServesThePublicSitePagesTheClientOpensAsLocalPages) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  for (const char* path : {"/terms", "/privacy", "/pricing", "/download", "/mcp"}) {
    auto page = call(p.port(), bhttp::verb::get, path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_TRUE(std::string(page.raw[bhttp::field::content_type]).starts_with("text/html")) << path;
    const auto& body = page.raw.body();
    EXPECT_NE(body.find("<h1>"), std::string::npos) << path;
    EXPECT_NE(body.find("running on this computer only"), std::string::npos) << path;
  }
  // Only those addresses: a path below one of them is still unknown.
  EXPECT_EQ(call(p.port(), bhttp::verb::get, "/terms/old").status, 404);
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

// A listening socket on a free loopback port, at descriptor 10 or above (so that handing it over
// as descriptor 3 is a real copy), closed when the object goes.
class ListeningSocket {
 public:
  ListeningSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("listening socket");
    }
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    port_ = ntohs(address.sin_port);
  }
  ~ListeningSocket() { ::close(fd_); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  int fd() const { return fd_; }
  unsigned short port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// Started by the service manager, the service serves on the socket it was handed, and checks
// Host headers against that socket's address; a socket meant for another process is left alone.
TEST(Process, ServesOnTheSocketTheServiceManagerHandsOver) {
  struct Case {
    const char* name;
    bool handed_to_other;
  } cases[] = {{"handed to the service", false}, {"meant for another process", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ListeningSocket socket;
    ProcessOptions options;
    options.handed_socket = socket.fd();
    options.handed_to_other = c.handed_to_other;
    Process p(dir.path() / "data", options);
    ASSERT_NE(p.port(), 0) << p.first_line();
    if (c.handed_to_other) {
      EXPECT_NE(p.port(), socket.port()) << "listens on --listen instead";
    } else {
      EXPECT_EQ(p.port(), socket.port());
    }
    auto health = call(p.port(), bhttp::verb::get, "/api/health", "",
                       {{"Host", "127.0.0.1:" + std::to_string(p.port())}});
    EXPECT_EQ(health.status, 200) << health.raw.body();
    EXPECT_EQ(health.body["status"], "ok");
    auto foreign = call(p.port(), bhttp::verb::get, "/api/health", "",
                        {{"Host", "rebound.example:" + std::to_string(p.port())}});
    EXPECT_EQ(foreign.status, 421);
    EXPECT_EQ(p.stop(SIGTERM), 0);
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
      {{"--chaos", "7"}},
      {{"--dev", "--chaos", "seven"}},
      {{"--dev", "--chaos"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testkit::run_to_exit(QUORBELL_BACKEND_EXE, c.args), 2) << c.args[0];
  }
}

}  // namespace
}  // namespace qb::test
