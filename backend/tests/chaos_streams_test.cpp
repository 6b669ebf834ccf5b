// Fault injection on the long-lived answers, over a real socket: event streams (a chat reply, a
// voice-call reply) and WebSockets (live call audio, speech recognition) are cut in the middle,
// without the ending a client would otherwise see, and an upgrade meets every other kind of
// fault as a plain HTTP client would. Each case picks the seed whose first pick for its path is
// the fault it needs, so the run is the same every time.

#include <gtest/gtest.h>

#include <boost/beast/websocket.hpp>

#include "http/chaos.hpp"
#include "phone_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

namespace websocket = boost::beast::websocket;
using Socket = websocket::stream<beast::tcp_stream>;
using http::chaos::Fault;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ChaosService {
 public:
  ChaosService() : p_(dir_.path() / "data", options()) {
    off();
    token_ = wire_account(p_.port(), "chaos@example.com");
    client_.set_token(token_);
    auto put =
        client_.put("/app/data/workspace", {{"value", workspace({phone_agent()})}, {"version", 0}});
    EXPECT_EQ(put.status, 200) << put.raw.body();
  }

  unsigned short port() const { return p_.port(); }
  WireClient& client() { return client_; }
  const std::string& token() const { return token_; }

  // Turns chaos on with the first seed whose next pick for `method` and `path` is `fault`
  // (and, for a cut, no longer than `longest`); answers that pick.
  http::chaos::Pick arm(Fault fault, const std::string& method, const std::string& path,
                        std::chrono::milliseconds longest = std::chrono::milliseconds(5000)) {
    for (std::uint64_t seed = 1; seed < 100000; ++seed) {
      auto pick = http::chaos::pick(seed, method, path, 0, 1.0);
      if (pick.fault != fault || pick.wait > longest) continue;
      auto on = call(p_.port(), bhttp::verb::post, "/dev/chaos",
                     json{{"enabled", true}, {"seed", seed}, {"share", 1.0}}.dump());
      EXPECT_EQ(on.status, 200) << on.raw.body();
      return pick;
    }
    ADD_FAILURE() << "no seed gives " << http::chaos::fault_name(fault) << " for " << path;
    return {};
  }
  static ProcessOptions options() {
    ProcessOptions o;
    o.extra = {"--chaos", "1"};
    return o;
  }
  void off() {
    auto a = call(p_.port(), bhttp::verb::post, "/dev/chaos", json{{"enabled", false}}.dump());
    ASSERT_EQ(a.status, 200) << a.raw.body();
  }

 private:
  TempDir dir_;
  Process p_;
  std::string token_;
  WireClient client_{p_.port()};
};

// Opens a WebSocket at `target`; answers the handshake's error (none: open).
beast::error_code open_socket(Socket& ws, unsigned short port, const std::string& target) {
  beast::get_lowest_layer(ws).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(bhttp::field::origin, "quorbell-ui://app"); }));
  beast::error_code ec;
  ws.handshake("127.0.0.1", target, ec);
  beast::get_lowest_layer(ws).expires_never();
  return ec;
}

struct SocketEnd {
  int frames = 0;
  beast::error_code ec;
  long after_ms = 0;  // from the open
};

// Reads frames until the socket ends or `seconds` pass.
SocketEnd read_to_end(Socket& ws, int seconds) {
  SocketEnd end;
  auto start = Clock::now();
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(seconds));
  while (!end.ec) {
    beast::flat_buffer buffer;
    ws.read(buffer, end.ec);
    if (!end.ec) ++end.frames;
  }
  end.after_ms = ms_since(start);
  return end;
}

// A live call's audio runs until the call ends; a cut ends it within its time, with no close
// frame, and the next ticket opens the audio again. Every other fault meets the upgrade itself.
TEST(ChaosStreams, LiveCallAudioSocketMeetsEveryFault) {
  ChaosService s;
  auto made = s.client().post("/dev/calls", {{"agentId", "a1"}, {"scenario", "complaint"}});
  ASSERT_EQ(made.status, 200) << made.raw.body();
  std::string id = made.body.value("id", "");
  std::string path = "/api/call-audio/" + id;
  for (int i = 0; i < 200; ++i) {
    auto calls = s.client().get("/app/telephony/calls?agentId=&q=&call=" + id).body["calls"];
    if (!calls.empty() && calls[0].value("status", "") == "in-progress") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto target = [&] {
    auto a = s.client().post("/app/telephony/calls/" + id + "/listen", json::object());
    EXPECT_EQ(a.status, 200) << a.raw.body();
    return a.body.value("path", "");
  };

  for (auto fault : http::chaos::kFaults) {
    SCOPED_TRACE(std::string(http::chaos::fault_name(fault)));
    auto url = target();
    auto pick = s.arm(fault, "GET", path);
    asio::io_context io;
    Socket ws(io);
    auto start = Clock::now();
    auto ec = open_socket(ws, s.port(), url);
    auto opened_ms = ms_since(start);
    s.off();
    switch (fault) {
      case Fault::Cut: {
        ASSERT_FALSE(ec) << ec.message();
        auto end = read_to_end(ws, 10);
        EXPECT_GT(end.frames, 5);
        EXPECT_NE(end.ec, websocket::error::closed) << "a cut sends no close frame";
        EXPECT_GE(end.after_ms, pick.wait.count() - 100);
        EXPECT_LT(end.after_ms, pick.wait.count() + 1500);
        break;
      }
      case Fault::Delay:
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_GE(opened_ms, pick.wait.count() - 50);
        break;
      default:
        EXPECT_EQ(ec, websocket::error::upgrade_declined) << ec.message();
    }
  }

  // Without faults the audio plays on until the call is hung up.
  asio::io_context io;
  Socket ws(io);
  ASSERT_FALSE(open_socket(ws, s.port(), target()));
  auto end = read_to_end(ws, 3);
  EXPECT_TRUE(end.ec == beast::error::timeout || end.ec == websocket::error::closed) << end.ec;
  EXPECT_GT(end.frames, 100);
}

// The speech socket of a voice call waits for audio; a cut ends it without a close frame.
TEST(ChaosStreams, SpeechSocketIsCutInTheMiddle) {
  ChaosService s;
  auto ticket = [&] {
    auto a = s.client().post("/dev/listen-ticket", {{"agentId", "a1"}});
    EXPECT_EQ(a.status, 200) << a.raw.body();
    return "/api/call-listen?ticket=" + a.body.value("ticket", "");
  };
  auto url = ticket();
  auto pick = s.arm(Fault::Cut, "GET", "/api/call-listen");
  asio::io_context io;
  Socket ws(io);
  ASSERT_FALSE(open_socket(ws, s.port(), url));
  s.off();
  auto end = read_to_end(ws, 10);
  EXPECT_NE(end.ec, websocket::error::closed);
  EXPECT_NE(end.ec, beast::error::timeout);
  EXPECT_GE(end.after_ms, pick.wait.count() - 100);
  EXPECT_LT(end.after_ms, pick.wait.count() + 1500);

  Socket again(io);
  ASSERT_FALSE(open_socket(again, s.port(), ticket()));
  auto ec = read_to_end(again, 3).ec;
  EXPECT_TRUE(ec == beast::error::timeout || ec == websocket::error::closed) << ec.message();
}

// A chat reply's event stream ends when the request has finished; a cut ends it while the
// assistant is still writing, and reading again afterwards gets the rest.
TEST(ChaosStreams, ChatReplyStreamIsCutWhileTheReplyRuns) {
  ChaosService s;
  ASSERT_EQ(s.client().post("/dev/assistant", {{"stepDelayMs", 900}}).status, 200);
  const std::string id = "5d1e6a0c-7b7e-4c39-9a51-6f0a4b1c2d3e";
  auto sent = s.client().post(
      "/app/chat", {{"id", id}, {"agentId", "a1"}, {"text", "hello"}, {"fileIds", json::array()}});
  ASSERT_EQ(sent.status, 200) << sent.raw.body();

  auto pick = s.arm(Fault::Cut, "GET", "/app/chat/" + id);
  auto start = Clock::now();
  auto cut = s.client().get("/app/chat/" + id + "?after=0");
  auto cut_ms = ms_since(start);
  s.off();
  EXPECT_EQ(cut.status, 200);
  EXPECT_NE(cut.raw[bhttp::field::content_type].find("text/event-stream"), std::string::npos);
  EXPECT_GE(cut_ms, pick.wait.count() - 100);
  EXPECT_LT(cut_ms, pick.wait.count() + 1500);
  std::string status;
  for (const auto& r : s.client().get("/app/chat?agent=a1").body)
    if (r["id"] == id) status = r.value("status", "");
  EXPECT_TRUE(status == "queued" || status == "running") << status;

  auto whole = s.client().get("/app/chat/" + id + "?after=0");
  EXPECT_EQ(whole.status, 200);
  EXPECT_GT(whole.raw.body().size(), cut.raw.body().size());
  std::string finished;
  for (const auto& r : s.client().get("/app/chat?agent=a1").body)
    if (r["id"] == id) finished = r.value("status", "");
  EXPECT_EQ(finished, "completed");
}

// A voice-call reply that looks something up streams the tool's start, and its end a while
// later; a cut stream never reaches the end.
TEST(ChaosStreams, VoiceCallReplyStreamIsCutBeforeItsEnd) {
  ChaosService s;
  json body = {
      {"agentId", "a1"},
      {"action", "reply"},
      {"events", true},
      {"messages", json::array({{{"role", "user"}, {"content", "Any appointment slots free?"}}})}};
  auto start = Clock::now();
  auto whole = s.client().post("/app/call", body);
  auto whole_ms = ms_since(start);
  ASSERT_EQ(whole.status, 200) << whole.raw.body();
  ASSERT_NE(whole.raw.body().find(R"("type":"tool-end")"), std::string::npos) << whole.raw.body();

  auto pick = s.arm(Fault::Cut, "POST", "/app/call",
                    std::chrono::milliseconds(std::max(300L, whole_ms - 300)));
  ASSERT_GT(pick.wait.count(), 0) << "the whole reply took " << whole_ms << " ms";
  auto cut = s.client().post("/app/call", body);
  s.off();
  EXPECT_EQ(cut.status, 200);
  EXPECT_NE(cut.raw.body().find(R"("type":"tool")"), std::string::npos) << cut.raw.body();
  EXPECT_EQ(cut.raw.body().find(R"("type":"tool-end")"), std::string::npos) << cut.raw.body();
}

}  // namespace
}  // namespace qb::test
