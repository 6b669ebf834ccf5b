// The real executable over loopback sockets: live call audio on its WebSocket (tickets, real-time
// pacing, the subscriber's voice, the end of the call), byte ranges of recordings, and calls that
// a stopped service left running.

#include <gtest/gtest.h>

#include <boost/beast/websocket.hpp>
#include <cmath>

#include "phone_support.hpp"
#include "sim/phone/audio_codec.hpp"
#include "sim/phone/task_plan.hpp"
#include "util/crypto.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

namespace websocket = boost::beast::websocket;
using Socket = websocket::stream<beast::tcp_stream>;

// Drives a service running in its own process. Building it sets up the account and stores a
// workspace with the phone agent, which the calls name as a1. The tests cannot step this service's
// clock as PhoneAccount does, so they wait in real time or raise its speed through /dev/clock.
struct Line {
  unsigned short port;
  WireClient client;
  explicit Line(unsigned short p) : port(p), client(p, wire_account(p, "phone@example.com")) {
    auto put =
        client.put("/app/data/workspace", {{"value", workspace({phone_agent()})}, {"version", 0}});
    EXPECT_EQ(put.status, 200) << put.raw.body();
  }
  std::string call(const std::string& scenario) {
    auto a = client.post("/dev/calls", {{"agentId", "a1"}, {"scenario", scenario}});
    EXPECT_EQ(a.status, 200) << a.raw.body();
    return a.body.value("id", "");
  }
  json record(const std::string& id) {
    auto a = client.get("/app/telephony/calls?agentId=&q=&call=" + id);
    return a.body["calls"].empty() ? json() : a.body["calls"][0];
  }
  // Polls ten times a second, so 20 seconds mean up to 200 rounds, plus the time of the requests.
  // The final ASSERT_EQ leaves only this helper on failure; the calling test is marked as failed
  // but runs on.
  void wait_for(const std::string& id, const std::string& status, int seconds = 20) {
    for (int i = 0; i < seconds * 10 && record(id).value("status", "") != status; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(record(id).value("status", ""), status);
  }
  // Every use asks the service for a new ticket. A test that wants to present the same ticket
  // twice has to keep the path.
  std::string path(const std::string& id, bool join = false) {
    auto a = client.post("/app/telephony/calls/" + id + "/listen" + (join ? "?mode=join" : ""),
                         json::object());
    EXPECT_EQ(a.status, 200) << a.raw.body();
    return a.body.value("path", "");
  }
  std::string transcript(const std::string& id) {
    return client.get("/app/telephony/calls/" + id + "/transcript").body.value("text", "");
  }
};

constexpr int kDeclined = -1;

// Opens the socket at `path`; answers 101, or kDeclined when the service refused the upgrade.
int open_socket(asio::io_context& io, Socket& ws, unsigned short port, const std::string& path,
                const std::string& origin = "quorbell-ui://app") {
  beast::get_lowest_layer(ws).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  // Puts the Origin header on the upgrade request, since the service decides by it too. An empty
  // origin leaves the header out.
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    if (!origin.empty()) req.set(bhttp::field::origin, origin);
  }));
  websocket::response_type res;
  beast::error_code ec;
  ws.handshake(res, "127.0.0.1", path, ec);
  beast::get_lowest_layer(ws).expires_never();
  (void)io;
  if (ec == websocket::error::upgrade_declined) return kDeclined;
  return ec ? 0 : static_cast<int>(res.result_int());
}

TEST(PhoneSocket, TicketsOpenTheAudioOnceAndOnlyForTheirCall) {
  TempDir dir;
  Process p(dir.path() / "data");
  Line line(p.port());
  auto one = line.call("complaint");
  auto two = line.call("order");
  asio::io_context io;
  // Kept in a variable so that the two sockets below present the very same ticket: the first opens
  // and the second is declined.
  auto first = line.path(one);
  {
    Socket ws(io);
    EXPECT_EQ(open_socket(io, ws, p.port(), first), 101);
  }
  {
    Socket ws(io);
    EXPECT_EQ(open_socket(io, ws, p.port(), first), kDeclined);  // reused
  }
  {
    // A ticket of one call does not open another.
    auto ticket = Harness::query_value(line.path(one), "ticket");
    Socket ws(io);
    // Both calls exist and the ticket is new, so the mismatch between the call in the path and the
    // call of the ticket is what is left to explain the refusal.
    EXPECT_EQ(open_socket(io, ws, p.port(), "/api/call-audio/" + two + "?ticket=" + ticket),
              kDeclined);
  }
  {
    Socket ws(io);
    EXPECT_EQ(open_socket(io, ws, p.port(), line.path(one), "https://evil.example"), kDeclined);
  }
  {
    Socket ws(io);
    EXPECT_EQ(open_socket(io, ws, p.port(), "/api/call-audio/" + one + "?ticket=guess"), kDeclined);
  }
  // The refusal is a plain HTTP answer that says why.
  auto refused = call(p.port(), bhttp::verb::get, "/api/call-audio/" + one + "?ticket=guess", "",
                      {{"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}});
  // open_socket tells only that the upgrade was declined. The plain request above sends upgrade
  // headers by hand, so the status and the code in the JSON body can be read.
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["code"], "INVALID_TICKET");
}

TEST(PhoneSocket, StreamsBothTracksInRealTimeAndHearsTheSubscriber) {
  TempDir dir;
  Process p(dir.path() / "data");
  Line line(p.port());
  auto id = line.call("complaint");
  line.wait_for(id, "in-progress");
  asio::io_context io;
  Socket ws(io);
  ASSERT_EQ(open_socket(io, ws, p.port(), line.path(id, true)), 101);

  // A loud 440 Hz tone for a second, then silence: the subscriber speaking.
  std::vector<std::int16_t> tone(sim::phone::kFrameSamples);
  int sent = 0;
  std::map<std::string, int> counted;
  std::size_t audible = 0;
  auto start = std::chrono::steady_clock::now();
  const auto window_from = start + std::chrono::milliseconds(500);
  const auto window_to = window_from + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < window_to) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    auto now = std::chrono::steady_clock::now();
    auto frame = json::parse(beast::buffers_to_string(buffer.data()));
    ASSERT_TRUE(frame["track"] == "inbound" || frame["track"] == "outbound") << frame;
    auto payload = frame["payload"].get<std::string>();
    EXPECT_EQ(payload.size(), 216u);  // base64 of 160 bytes
    if (payload.find_first_not_of("/") != std::string::npos && frame["track"] == "inbound")
      ++audible;
    if (now >= window_from) ++counted[frame["track"].get<std::string>()];
    // Send our frames alongside, 20 ms apart by the frames we receive.
    if (frame["track"] == "inbound" && sent < 100) {
      for (int i = 0; i < sim::phone::kFrameSamples; ++i) {
        // The sample's time is taken from the start of the stream, not of the frame. A 20 ms frame
        // holds 8.8 cycles of 440 Hz, so starting each frame at zero would break the wave at the
        // frame edges.
        double t =
            static_cast<double>(sent * sim::phone::kFrameSamples + i) / sim::phone::kLineRate;
        tone[static_cast<std::size_t>(i)] =
            sent < 50 ? static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * t)) : 0;
      }
      // The two directions differ in form: frames arrive as JSON with a track and a payload, and
      // are sent as bare base64 text of the mu-law bytes.
      ws.write(asio::buffer(crypto::base64_encode(sim::phone::mulaw_encode(tone))));
      ++sent;
    }
  }
  // 50 frames a second on each track, within 2 %.
  EXPECT_NEAR(counted["inbound"], 150, 3);
  EXPECT_NEAR(counted["outbound"], 150, 3);
  EXPECT_GT(audible, 0u);

  // The caller noticed and answered.
  bool heard = false;
  for (int i = 0; i < 40 && !heard; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    heard = line.transcript(id).find("The subscriber spoke on the call.") != std::string::npos;
  }
  EXPECT_TRUE(heard) << line.transcript(id);

  // Hanging up ends the stream with the normal close.
  auto hang = line.client.post("/app/telephony/calls", {{"sessionId", id}, {"action", "hang-up"}});
  EXPECT_TRUE(hang.body["ok"]) << hang.raw.body();
  beast::error_code ec;
  // Nothing was read while waiting for the transcript, so frames have queued up ahead of the
  // close. Both tracks together bring 100 frames a second; 500 reads cover about 5 seconds of
  // them, more than the 4 seconds of sleeping above.
  for (int i = 0; i < 500 && !ec; ++i) {
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
  }
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws.reason().code, websocket::close_code::normal);
  EXPECT_EQ(std::string(ws.reason().reason.c_str()), "Call ended");
}

TEST(PhoneSocket, RecordingsAnswerByteRanges) {
  TempDir dir;
  Process p(dir.path() / "data");
  Line line(p.port());
  // At speed 50 a minute of call passes in 1.2 seconds, so the finished recording is there well
  // within the limit of wait_for.
  ASSERT_EQ(line.client.post("/dev/clock", {{"speed", 50}}).status, 200);
  auto id = line.call("wrong-number");
  line.wait_for(id, "completed");
  auto url = "/app/telephony/calls/" + id + "/recording";
  auto whole = line.client.get(url);
  ASSERT_EQ(whole.status, 200);
  auto size = whole.raw.body().size();
  EXPECT_GT(size, 44u + 16000u);
  EXPECT_EQ(whole.raw[bhttp::field::content_type], "audio/wav");
  EXPECT_EQ(whole.raw[bhttp::field::accept_ranges], "bytes");
  EXPECT_EQ(whole.raw[bhttp::field::content_length], std::to_string(size));

  auto range = [&](const std::string& value) {
    return line.client.send(bhttp::verb::get, url, "", {{"Range", value}});
  };
  // Both first and last are included, as in Content-Range, so 0 to 43 is 44 bytes. A suffix range
  // such as -100 counts from the end, and an end past the file is cut to size - 1. A unit other
  // than bytes is ignored and gets the whole file with 200.
  struct Case {
    std::string range;
    int status;
    std::size_t first, last;  // of the part answered
  } cases[] = {
      {"bytes=0-43", 206, 0, 43},
      {"bytes=100-", 206, 100, size - 1},
      {"bytes=-100", 206, size - 100, size - 1},
      {"bytes=10-" + std::to_string(size + 500), 206, 10, size - 1},
      {"bytes=0-1,5-9", 200, 0, size - 1},  // several ranges: the whole file
      {"items=0-1", 200, 0, size - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto a = range(c.range);
    ASSERT_EQ(a.status, c.status);
    EXPECT_EQ(a.raw.body(), whole.raw.body().substr(c.first, c.last - c.first + 1));
    if (c.status == 206) {
      EXPECT_EQ(a.raw[bhttp::field::content_range], "bytes " + std::to_string(c.first) + "-" +
                                                        std::to_string(c.last) + "/" +
                                                        std::to_string(size));
    }
  }
  // The last byte is size - 1, so a range starting at size has nothing to give. The 416 answer
  // names the real size with a star in place of the range.
  auto outside = range("bytes=" + std::to_string(size) + "-");
  EXPECT_EQ(outside.status, 416);
  EXPECT_EQ(outside.raw[bhttp::field::content_range], "bytes */" + std::to_string(size));
}

TEST(PhoneSocket, ACallRunningWhenTheServiceStopsIsEndedOnTheNextStart) {
  TempDir dir;
  auto data = dir.path() / "data";
  std::string id;
  std::string token;
  {
    Process p(data);
    Line line(p.port());
    id = line.call("urgent-leak");
    line.wait_for(id, "in-progress");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // a few lines into the call
    // SIGKILL cannot be caught, so the service gets no chance to end the call or write anything on
    // its way out. What the next start finds in the data directory was saved while the call ran.
    p.stop(SIGKILL);
  }
  // Taken after the kill, so it is an upper limit for a right end time. With the pause of 2
  // seconds below, an end stamped at the restart would lie at least 2000 ms past it and fail.
  auto killed_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Process p(data);
  WireClient c(p.port());
  // The new process works on the same data directory, so the account made by Line is still there,
  // and this opens a new session for it.
  auto in = c.post("/api/auth/sign-in/email",
                   {{"email", "phone@example.com"}, {"password", "long enough"}});
  ASSERT_EQ(in.status, 200);
  c.set_token(std::string(in.raw["set-auth-token"]));
  auto call = c.get("/app/telephony/calls?agentId=&q=&call=" + id).body["calls"][0];
  EXPECT_EQ(call["status"], "completed");
  ASSERT_TRUE(call.contains("endedAt"));
  EXPECT_FALSE(call.contains("holdState"));
  // It ended where it was when the service died, not when the service came back.
  auto ended = sim::phone::parse_iso_time(call["endedAt"]);
  auto connected = sim::phone::parse_iso_time(call["connectedAt"]);
  ASSERT_TRUE(ended && connected);
  EXPECT_LE(*ended, killed_at);
  EXPECT_GE(call["connectedSeconds"].get<double>(), 1);
  // The end time and the connected seconds must tell the same story: the end minus the connect
  // time may differ from connectedSeconds by at most one second.
  EXPECT_NEAR(static_cast<double>(*ended - *connected) / 1000,
              call["connectedSeconds"].get<double>(), 1);
  EXPECT_NE(c.get("/app/telephony/calls/" + id + "/transcript")
                .body["text"]
                .get<std::string>()
                .find("cut off"),
            std::string::npos);
  EXPECT_TRUE(c.get("/app/telephony/calls?urgent=live").body["alerts"].empty());
  auto control = c.post("/app/telephony/calls", {{"sessionId", id}, {"action", "hang-up"}});
  EXPECT_EQ(control.body["outcome"], "unavailable");
}

}  // namespace
}  // namespace qb::test
