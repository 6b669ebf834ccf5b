// The server's limits on the wire, against the real executable: body sizes, anonymous uploads,
// malformed requests, the Host header, trusted origins, sign-in and mail throttling, and
// running out of descriptors.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/write.hpp>
#include <fstream>
#include <sstream>

#include "document_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

using tcp = asio::ip::tcp;

// Sends `head` (and then `body`, whatever the answer) on a fresh connection and answers the
// status of the reply, read right after `head`; 0 when none came within `wait`.
int exchange(unsigned short port, const std::string& head, const std::string& body = "",
             std::chrono::seconds wait = std::chrono::seconds(5)) {
  // The reply is read before any of the separate body is sent, so a status here proves that the
  // server decided from the head alone; one waiting for the announced bytes would not have
  // answered yet.
  asio::io_context io;
  beast::tcp_stream stream(io);
  try {
    stream.expires_after(wait);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(stream, asio::buffer(head));
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    if (!body.empty()) {
      beast::error_code ignored;  // the server may stop reading once it has answered
      stream.expires_after(wait);
      asio::write(stream, asio::buffer(body), ignored);
    }
    return static_cast<int>(res.result_int());
  } catch (const std::exception&) {
    // No case expects 0, so a connection that fails or closes without a reply fails the test that
    // called.
    return 0;
  }
}

// Adds nothing of its own, not even a Host field, which lets a test send a request without one.
// The blank line that ends a head is included.
std::string head_of(const std::string& method, const std::string& target,
                    const std::vector<std::string>& fields) {
  std::string h = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& f : fields) h += f + "\r\n";
  return h + "\r\n";
}

// Fields of /proc/PID/status in kB, such as "VmHWM".
long proc_status_kb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The number follows the colon after some white space, which stol skips, and it stops before
    // the unit. A field that is not found, or a process that has gone, gives -1.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// User plus system CPU time of a process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // The second field is the program name in parentheses and may itself contain spaces or
  // parentheses, so counting starts after the last closing one. The +2 steps over it and the space
  // to the third field.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Numbered as the proc manual does, from 1: user time is field 14 and system time field 15, both
  // in clock ticks.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A file that cannot be opened reads as empty text.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts line ends, so a last line still being written is left out.
long count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A verified account with agent "a1", over the wire.
std::string account_with_agent(unsigned short port, const std::string& email) {
  auto token = wire_account(port, email);
  WireClient c(port, token);
  auto a = c.put("/app/data/workspace", {{"value", workspace({agent("a1")})}, {"version", 0}});
  // EXPECT because the function returns a value, which ASSERT does not allow; a failure here is
  // reported and the test goes on.
  EXPECT_EQ(a.status, 200) << a.raw.body();
  return token;
}

// The limit is 10 MiB inclusive: 10,485,760 bytes are stored and 10,485,761 are refused.
TEST(ServerLimits, UploadsUpToTheFileLimitWithAContentLengthAndRefusesOneByteMore) {
  TempDir dir;
  auto log = dir.path() / "service.log";
  Process p(dir.path() / "data", {.log = log});
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = account_with_agent(p.port(), "big@example.com");
  struct Case {
    std::size_t size;
    int status;
  } cases[] = {{2 * 1024 * 1024, 200}, {10 * 1024 * 1024, 200}, {10 * 1024 * 1024 + 1, 413}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The counter gives each upload its own id, so the refused third case is f3, the name looked
    // for in the log below.
    auto a = call(p.port(), bhttp::verb::put, "/app/files/f" + std::to_string(++n),
                  std::string(c.size, 'x'),
                  {{"Authorization", "Bearer " + token},
                   {"Content-Type", "application/octet-stream"},
                   {"x-file-name", "notes.txt"},
                   {"x-agent-id", "a1"},
                   {"Origin", "http://127.0.0.1:5173"}});
    EXPECT_EQ(a.status, c.status) << a.raw.body();
    if (c.status == 200) {
      EXPECT_EQ(a.body["size"], c.size);
    }
    if (c.status == 413) {
      EXPECT_EQ(a.body["code"], "PAYLOAD_TOO_LARGE");
      // The interface can read the refusal.
      EXPECT_EQ(a.raw["Access-Control-Allow-Origin"], "http://127.0.0.1:5173");
    }
  }
  // Stopping first means that the log is no longer being written when it is read.
  EXPECT_EQ(p.stop(SIGTERM), 0);
  auto text = read_all(log);
  EXPECT_NE(text.find("refused PUT /app/files/f3 from 127.0.0.1 -> 413"), std::string::npos)
      << text;
  // The session token was sent with each upload and must not appear in the log.
  EXPECT_EQ(text.find(token), std::string::npos);
}

TEST(ServerLimits, RefusesAnonymousUploadsBeforeReadingTheirBodies) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  // Warm up, so the peak below measures the uploads only.
  account_with_agent(p.port(), "warm@example.com");
  // VmHWM is the peak resident size, which does not fall again when memory is freed, so whatever
  // the account needed has to be counted before the uploads start.
  long before = proc_status_kb(p.pid(), "VmHWM");
  // Just under the 10 MiB file limit, so the refusal must come from the missing session and not
  // from the size.
  const std::size_t size = 10'000'000;
  std::string body(size, 'x');
  auto head = head_of("PUT", "/app/files/f1",
                      {"Host: 127.0.0.1", "Content-Type: application/octet-stream",
                       "Authorization: Bearer not-a-session", "x-file-name: a.txt",
                       "x-agent-id: a1", "Content-Length: " + std::to_string(size)});
  std::vector<std::thread> uploads;
  std::atomic<int> refused{0};
  for (int i = 0; i < 100; ++i) {
    // The threads share the head, body and counter by reference; all of these outlive them because
    // of the joins below, and the counter is atomic.
    uploads.emplace_back([&] {
      if (exchange(p.port(), head, body) == 401) ++refused;
    });
  }
  for (auto& t : uploads) t.join();
  EXPECT_EQ(refused.load(), 100);
  long grown_kb = proc_status_kb(p.pid(), "VmHWM") - before;
  // The uploads announce 1 GB in total. Growth under 50 MiB leaves about 512 kB for each, far less
  // than one body.
  EXPECT_LT(grown_kb, 50 * 1024);
}

// A small body arrives with its head; the route's own session check answers it, and the
// connection stays open for the next request.
TEST(ServerLimits, AnswersAnonymousSmallWritesByTheRouteAndKeepsTheConnection) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  auto token = wire_account(p.port(), "small@example.com");
  WireClient client(p.port(), "not-a-session");
  json write = {{"value", json::array()}, {"version", 0}};
  auto refused = client.send(bhttp::verb::put, "/app/data/recurring", write.dump(),
                             {{"Origin", "http://127.0.0.1:5173"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body["code"], "UNAUTHORIZED");
  EXPECT_EQ(refused.raw["Access-Control-Allow-Origin"], "http://127.0.0.1:5173");
  EXPECT_EQ(refused.raw["Cache-Control"], "no-store");
  // A refusal must not close the connection, because the body was small enough to be read with the
  // request.
  EXPECT_TRUE(refused.raw.keep_alive());
  client.set_token(token);
  auto written = client.put("/app/data/recurring", write);
  EXPECT_EQ(written.status, 200) << written.raw.body();
  // Version 1 after a write that named version 0 shows that the refused attempt stored nothing.
  EXPECT_EQ(written.body["version"], 1);
}

// The chunked case fails because "zz" is not a hexadecimal size. A missing Host is answered like a
// foreign one, with 421, and the loopback names pass with the port given.
TEST(ServerLimits, AnswersMalformedAndMisaddressedRequests) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  std::string port = std::to_string(p.port());
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"bad chunk size",
       head_of(
           "POST", "/api/auth/sign-in/email",
           {"Host: 127.0.0.1", "Content-Type: application/json", "Transfer-Encoding: chunked"}) +
           "zz\r\n{}\r\n0\r\n\r\n",
       400},
      {"oversized header",
       head_of("GET", "/api/health", {"Host: 127.0.0.1", "X-Filler: " + std::string(20000, 'a')}),
       431},
      {"rebound name", head_of("GET", "/api/health", {"Host: attacker.example:" + port}), 421},
      {"no host", head_of("GET", "/api/health", {}), 421},
      {"localhost", head_of("GET", "/api/health", {"Host: localhost:" + port}), 200},
      {"loopback address", head_of("GET", "/api/health", {"Host: 127.0.0.1:" + port}), 200},
      {"IPv6 loopback", head_of("GET", "/api/health", {"Host: [::1]:" + port}), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole request goes in as the head, chunks included, so nothing is left to send after the
    // reply.
    EXPECT_EQ(exchange(p.port(), c.request), c.status);
  }
}

TEST(ServerLimits, WithoutDevOnlyTheAppAndTheServicePagesAreTrusted) {
  TempDir dir;
  auto data = dir.path() / "data";
  {
    // The account is made in a first run with the default options, because the development outbox
    // used for new accounts is absent when dev is off. The second run finds it in the same data
    // directory.
    Process p(data);
    ASSERT_NE(p.port(), 0) << p.first_line();
    wire_account(p.port(), "own@example.com");
    EXPECT_EQ(p.stop(SIGTERM), 0);
  }
  ProcessOptions options;
  options.dev = false;
  Process p(data, options);
  ASSERT_NE(p.port(), 0) << p.first_line();
  // The service's own origin contains its port, so it is known only after the start.
  std::string self = "http://127.0.0.1:" + std::to_string(p.port());
  struct Case {
    std::string origin;
    bool trusted;
  } cases[] = {
      {"quorbell-ui://app", true},         {self, true},
      {"http://localhost:5173", false},    {"http://127.0.0.1:4173", false},
      {"https://attacker.example", false},
  };
  auto sign_in = json{{"email", "own@example.com"}, {"password", "long enough"}}.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto a = call(p.port(), bhttp::verb::post, "/api/auth/sign-in/email", sign_in,
                  {{"Origin", c.origin}});
    // An untrusted origin does not make the sign-in fail. What is withheld is the token header and
    // the permission to read the answer, so the status alone would not show the difference.
    ASSERT_EQ(a.status, 200) << a.raw.body();
    EXPECT_EQ(a.raw.count("set-auth-token"), c.trusted ? 1u : 0u);
    EXPECT_EQ(a.raw["Access-Control-Allow-Origin"], c.trusted ? c.origin : "");
    auto pre = call(p.port(), bhttp::verb::options, "/api/auth/sign-in/email", "",
                    {{"Origin", c.origin}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(pre.raw.count("Access-Control-Allow-Methods"), c.trusted ? 1u : 0u);
  }
}

TEST(ServerLimits, ThrottlesWrongPasswordsAndResetMail) {
  TempDir dir;
  Process p(dir.path() / "data");
  ASSERT_NE(p.port(), 0) << p.first_line();
  wire_account(p.port(), "target@example.com");
  WireClient c(p.port());
  // All attempts name the same account, so they count against the same limit.
  auto attempt = [&](const std::string& password) {
    return c.post("/api/auth/sign-in/email",
                  {{"email", "target@example.com"}, {"password", password}});
  };
  WireAnswer last;
  int wrong = 0;
  for (int i = 0; i < 30; ++i) {
    last = attempt("wrong password " + std::to_string(i));
    if (last.status == 401) ++wrong;
  }
  EXPECT_EQ(last.status, 429);
  // No more than 6 of the 30 attempts may be answered as wrong passwords; the loop must have ended
  // in 429.
  EXPECT_LE(wrong, 6);
  EXPECT_EQ(last.body["code"], "TOO_MANY_ATTEMPTS");
  EXPECT_NE(last.body.value("message", "").find("Too many sign-in attempts"), std::string::npos);
  // Even the right password waits out the delay, and works once it has passed.
  auto closed = attempt("long enough");
  EXPECT_EQ(closed.status, 429);
  int retry_after = std::stoi(std::string(closed.raw["Retry-After"]));
  EXPECT_GE(retry_after, 1);
  // Retry-After is in seconds and the test clock moves in milliseconds. Moving it avoids a real
  // wait.
  EXPECT_EQ(c.post("/dev/clock", {{"advanceMs", retry_after * 1000}}).status, 200);
  auto open = attempt("long enough");
  EXPECT_EQ(open.status, 200) << open.raw.body();
  // The right password cleared the account; the wrong-password text is the usual one.
  auto again = attempt("wrong again");
  // Were the earlier failures still counted, this attempt could be answered with 429 again.
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body["message"], "Invalid email or password.");

  for (int i = 0; i < 200; ++i) {
    // The answer stays 200 even when no further mail is sent, so the throttling can be seen only
    // in the outbox.
    ASSERT_EQ(c.post("/api/auth/request-password-reset", {{"email", "target@example.com"}}).status,
              200);
  }
  int resets = 0;
  auto outbox = c.get("/dev/outbox?to=target@example.com");
  ASSERT_EQ(outbox.status, 200) << outbox.raw.body();
  for (const auto& m : outbox.body["messages"]) {
    // The outbox may hold other mail for this address, so only the reset messages are counted.
    if (m["kind"] == "reset-password") ++resets;
  }
  EXPECT_GE(resets, 1);
  EXPECT_LE(resets, 5);
  // A new hour allows a new link.
  EXPECT_EQ(c.post("/dev/clock", {{"advanceMs", 61 * 60 * 1000}}).status, 200);
  // 61 minutes puts the clock just past the hour, and this request must add exactly one message.
  EXPECT_EQ(c.post("/api/auth/request-password-reset", {{"email", "target@example.com"}}).status,
            200);
  auto after = c.get("/dev/outbox?to=target@example.com");
  ASSERT_EQ(after.status, 200) << after.raw.body();
  int later = 0;
  for (const auto& m : after.body["messages"]) {
    if (m["kind"] == "reset-password") ++later;
  }
  EXPECT_EQ(later, resets + 1);
}

TEST(ServerLimits, DegradesInsteadOfSpinningWhenDescriptorsRunOut) {
  TempDir dir;
  auto log = dir.path() / "service.log";
  Process p(dir.path() / "data", {.log = log});
  ASSERT_NE(p.port(), 0) << p.first_line();
  // Lowered from outside on the running process, both the soft and the hard limit, so that it
  // cannot raise it again without privilege.
  rlimit few{64, 64};
  ASSERT_EQ(prlimit(p.pid(), RLIMIT_NOFILE, &few, nullptr), 0);

  asio::io_context io;
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 100; ++i) {
    idle.emplace_back(io);
    // Connecting succeeds even when the server has no descriptor left, because the kernel
    // completes the handshake while the listening queue has room. The sockets send nothing and
    // stay open until the test ends.
    idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p.port()));
  }
  // Gives the server time to reach its limit, so that the log and CPU baselines are taken in that
  // state.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto lines_before = count_lines(read_all(log));
  double cpu_before = cpu_seconds(p.pid());
  auto started = std::chrono::steady_clock::now();
  int healthy = 0, asked = 0;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(3)) {
    ++asked;
    // The health request has to be served while the idle connections are still held, not after
    // they go.
    if (call(p.port(), bhttp::verb::get, "/api/health").status == 200) ++healthy;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A share of 1 is one core kept busy. Over about three seconds the limit of 0.2 allows some 0.6
  // seconds of CPU time, which a loop retrying a failed accept without a pause would soon exceed.
  double cpu_share = (cpu_seconds(p.pid()) - cpu_before) / elapsed;
  auto lines = count_lines(read_all(log)) - lines_before;
  EXPECT_EQ(healthy, asked);
  EXPECT_LT(cpu_share, 0.2);
  // Bounds the log as well, since a message for each failed retry would fill it quickly.
  EXPECT_LT(lines, 100);
}

}  // namespace
}  // namespace qb::test
