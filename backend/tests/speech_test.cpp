// Speech recognition through the real executable: dictated recordings in the formats web views
// record, the listening socket's results, tickets and idle rule, and refused recordings.

#include <gtest/gtest.h>

#include <boost/beast/websocket.hpp>

#include "speech_support.hpp"
#include "wire_support.hpp"

namespace qb::test {
namespace {

namespace websocket = boost::beast::websocket;
using Socket = websocket::stream<beast::tcp_stream>;

// The recogniser's word error rate on the bench corpus of espeak-ng sentences is 20 % (14 % for
// the plain en-us voice); a short test sentence varies more between codecs and voices.
constexpr double kMaxWordErrorRate = 0.35;

// With 6 words in the first sentence, the limit of 0.35 lets 2 wrong words pass (0.33) and fails 3
// (0.50).
const char* const kFirst = "Please call me back tomorrow morning.";
const char* const kSecond = "What time does the office open on Saturday?";

// A signed-in account and its client for one service process. The member order matters: members
// are initialised as declared, and the client is built from the token, so the token must stay
// above it.
struct Speaker {
  unsigned short port;
  std::string token;
  WireClient client;
  explicit Speaker(unsigned short p, const std::string& email = "speech@example.com")
      : port(p), token(wire_account(p, email)), client(p, token) {}

  // Hands back the answer unchecked, so that accepted and refused recordings can go through the
  // same call.
  WireAnswer transcribe(const std::string& bytes, const std::string& type) {
    return client.send(bhttp::verb::post, "/app/chat/transcribe", bytes, {{"Content-Type", type}});
  }
  // Issues a fresh listening ticket for this account. A failed request is recorded without ending
  // the test, since a function that returns a value cannot use the ASSERT macros; the caller then
  // usually gets an empty ticket, which the socket refuses.
  std::string ticket() {
    auto a = client.post("/dev/listen-ticket", {{"agentId", "a1"}});
    EXPECT_EQ(a.status, 200) << a.raw.body();
    return a.body.value("ticket", "");
  }
  // Moves the service's own clock forward, so expiry and idle rules can be tested without waiting
  // in real time. The clock belongs to the process, so every socket and ticket open on it ages
  // together.
  void advance(std::int64_t ms) {
    EXPECT_EQ(client.post("/dev/clock", {{"advanceMs", ms}}).status, 200);
  }
};

// Negative, so it cannot be mistaken for an HTTP status or for the 0 that open_listen returns on
// other failures.
constexpr int kDeclined = -1;

// Opens /api/call-listen with `ticket`; answers 101, or kDeclined when the service refused.
int open_listen(Socket& ws, unsigned short port, const std::string& ticket,
                const std::string& origin = "quorbell-ui://app") {
  beast::get_lowest_layer(ws).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  // The decorator runs while the handshake builds its upgrade request, so it has to be set before
  // that call for the Origin header to be sent.
  ws.set_option(websocket::stream_base::decorator(
      [origin](websocket::request_type& req) { req.set(bhttp::field::origin, origin); }));
  websocket::response_type res;
  beast::error_code ec;
  ws.handshake(res, "127.0.0.1", "/api/call-listen?ticket=" + ticket, ec);
  beast::get_lowest_layer(ws).expires_never();
  // Declined means the service did answer, but not with 101. Any other error, such as a dropped
  // connection, becomes 0, so a test expecting a refusal does not pass because the service broke.
  if (ec == websocket::error::upgrade_declined) return kDeclined;
  return ec ? 0 : static_cast<int>(res.result_int());
}

// Sends `audio` in chunks of `chunk` bytes, then CloseStream when asked.
void send_audio(Socket& ws, const std::string& audio, std::size_t chunk, bool close_stream) {
  // Audio travels in binary messages and control messages as text. The chunk size must be above
  // zero or the loop never advances; empty audio skips the loop, which leaves just the CloseStream
  // if one is asked for.
  ws.binary(true);
  for (std::size_t at = 0; at < audio.size(); at += chunk)
    ws.write(asio::buffer(audio.data() + at, std::min(chunk, audio.size() - at)));
  if (close_stream) {
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"type":"CloseStream"})")));
  }
}

// What the socket delivered up to its end. The closed flag is true only after a proper WebSocket
// close; with any other read error it stays false, and the frames read so far are kept.
struct Received {
  std::vector<json> frames;
  std::string close_reason;
  bool closed = false;
};

// Reads frames until the service closes the socket (or `seconds` pass).
Received read_until_closed(Socket& ws, int seconds = 60) {
  Received r;
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(seconds));
  while (true) {
    // A new buffer for each message, because read appends: a reused one would put two JSON texts
    // together and neither would parse.
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) {
      r.closed = ec == websocket::error::closed;
      r.close_reason = std::string(ws.reason().reason.c_str());
      return r;
    }
    // Exceptions are off, so a message that is not JSON is stored as a discarded value instead of
    // ending the read loop.
    r.frames.push_back(json::parse(beast::buffers_to_string(buffer.data()), nullptr, false));
  }
}

// The frame must hold a channel with at least one alternative, since indexing a const json does
// not create what is absent. Just a missing transcript is tolerated and gives an empty string.
std::string transcript_of(const json& frame) {
  return frame["channel"]["alternatives"][0].value("transcript", "");
}

// One synthesised sentence goes through every format, so a failure in a single format points at
// its decoding rather than at the speech.
TEST(Speech, TranscribesDictationInEachRecordingFormat) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  auto wav = spoken_wav(kFirst);
  for (const auto& format : recording_formats()) {
    auto bytes = encode(wav, format, dir.path());
    // Encoding reports a failed ffmpeg without stopping the test, so an empty result has to be
    // caught here before it is uploaded.
    ASSERT_FALSE(bytes.empty()) << format.name;
    auto a = speaker.transcribe(bytes, format.content_type);
    ASSERT_EQ(a.status, 200) << format.name << ": " << a.raw.body();
    auto text = a.body.value("text", "");
    EXPECT_LE(word_error_rate(kFirst, text), kMaxWordErrorRate) << format.name << ": " << text;
  }
}

TEST(Speech, RefusesRecordingsItCannotOrMustNotRead) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  auto wav = spoken_wav("Hello.");

  // Eleven minutes of 8 kHz 8-bit silence: small enough to upload, too long to transcribe.
  std::uint32_t samples = 8000 * 660;
  // The header of a real WAV is kept and its fields are patched below. At one byte a sample this
  // is 5,280,000 bytes, about half of the 10 MiB upload limit, so the length rule is what refuses
  // it. 0x80 is the midpoint of unsigned 8-bit samples, hence silence.
  std::string long_wav = wav.substr(0, 44) + std::string(samples, '\x80');
  // Writes the low `bytes` bytes of a value in little-endian order, as WAV headers store numbers.
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) long_wav[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
  };
  // The sizes and the format fields have to agree: 8000 samples a second of one byte each give a
  // byte rate of 8000, a block of 1 byte and 8 bits a sample. Left at the 16-bit values, the same
  // data would be read as a different duration.
  put(4, 36 + samples, 4);
  put(24, 8000, 4);
  put(28, 8000, 4);
  put(32, 1, 2);
  put(34, 8, 2);
  put(40, samples, 4);

  // The code is compared as well as the status, because several refusals share one: 413 stands for
  // both too long and too large, and 400 for both empty and undecodable.
  struct Case {
    const char* what;
    std::string body;
    std::string type;
    int status;
    const char* code;
  };
  std::vector<Case> cases = {
      {"not audio", "this is not a recording at all", "audio/webm", 400, "INVALID_RECORDING"},
      {"cut off header", wav.substr(0, 30), "audio/wav", 400, "INVALID_RECORDING"},
      {"empty", "", "audio/mp4", 400, "EMPTY_RECORDING"},
      {"not an audio type", wav, "text/plain", 415, "UNSUPPORTED_MEDIA_TYPE"},
      {"too long to transcribe", long_wav, "audio/wav", 413, "RECORDING_TOO_LONG"},
      {"over 10 MiB", std::string(10 * 1024 * 1024 + 1, 'x'), "audio/mp4", 413,
       "PAYLOAD_TOO_LARGE"},
  };
  for (const auto& c : cases) {
    auto a = speaker.transcribe(c.body, c.type);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw.body();
    EXPECT_EQ(a.body.value("code", ""), c.code) << c.what;
  }
  // The recording itself is valid here, so the missing session is what gets it refused.
  WireClient anonymous(p.port());
  EXPECT_EQ(
      anonymous
          .send(bhttp::verb::post, "/app/chat/transcribe", wav, {{"Content-Type", "audio/wav"}})
          .status,
      401);
}

TEST(Speech, ListeningSocketStreamsResultsOfEachUtterance) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  // The 1.5 s of silence is what separates the two utterances. The second sentence also uses
  // another voice and a slower rate.
  auto wav = join_wavs(spoken_wav(kFirst), spoken_wav(kSecond, "en-us+m3", 150), 1500);
  // As WebKitGTK (MP4) and Chromium (WebM) record, sent in chunks of about 100 ms.
  for (const auto& format : {recording_formats()[1], recording_formats()[2]}) {
    SCOPED_TRACE(format.name);
    auto audio = encode(wav, format, dir.path());
    asio::io_context io;
    Socket ws(io);
    // Each pass needs its own ticket, because a ticket is spent by the socket it opens.
    ASSERT_EQ(open_listen(ws, p.port(), speaker.ticket()), 101);
    // At the AAC rate of 96 kbit/s, 1200 bytes are 100 ms of sound; at the 64 kbit/s of Opus they
    // are nominally 150 ms.
    send_audio(ws, audio, 1200, true);
    auto r = read_until_closed(ws);
    ASSERT_TRUE(r.closed);
    EXPECT_EQ(r.close_reason, "Audio ended");

    std::vector<std::string> utterances;
    int partials = 0;
    for (const auto& f : r.frames) {
      ASSERT_EQ(f.value("type", ""), "Results") << f.dump();
      if (!f.value("is_final", false)) {
        ++partials;
        // The fallback is the failing value in both checks of speech_final: true here and false
        // for final results, so a frame that lacks the field fails either way.
        EXPECT_FALSE(f.value("speech_final", true));
        continue;
      }
      EXPECT_TRUE(f.value("speech_final", false)) << f.dump();  // each sentence ends at a pause
      utterances.push_back(transcript_of(f));
    }
    EXPECT_GT(partials, 0);
    // Must stop the test on a mismatch, since both entries are indexed below.
    ASSERT_EQ(utterances.size(), 2u) << r.frames.size() << " frames";
    // Scored as one text of 14 words, so 4 errors pass (0.29) and 5 fail (0.36), wherever they
    // fall.
    EXPECT_LE(
        word_error_rate(std::string(kFirst) + " " + kSecond, utterances[0] + " " + utterances[1]),
        kMaxWordErrorRate)
        << utterances[0] << " / " << utterances[1];
  }
}

// The bytes belong to no audio format. The service must answer with exactly one Error frame and
// then close the socket properly, rather than leave the client waiting.
TEST(Speech, ListeningSocketReportsAudioItCannotDecode) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  asio::io_context io;
  Socket ws(io);
  ASSERT_EQ(open_listen(ws, p.port(), speaker.ticket()), 101);
  send_audio(ws, std::string(8000, 'z'), 1000, true);
  auto r = read_until_closed(ws);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].value("type", ""), "Error");
  EXPECT_TRUE(r.closed);
}

TEST(Speech, StopsCleanlyWhileASocketListens) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  auto audio = encode(spoken_wav(kFirst), recording_formats()[1], dir.path());
  asio::io_context io;
  Socket ws(io);
  ASSERT_EQ(open_listen(ws, p.port(), speaker.ticket()), 101);
  // Half a recording without CloseStream leaves the session open in mid-stream.
  send_audio(ws, audio.substr(0, audio.size() / 2), 1200, false);  // recognition waits for more
  // Gives the service time to take the audio in, so that the stop meets a recognition under way.
  // The client socket stays open until after the stop, so its closing cannot be what ends the
  // session.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(Speech, ListenTicketsOpenOneSocketOnceWithinTheirLifetime) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  asio::io_context io;
  // Uses a new socket for each attempt and drops it on return, so an outcome depends on the ticket
  // and origin and not on an earlier connection.
  auto status = [&](const std::string& ticket, const std::string& origin = "quorbell-ui://app") {
    Socket ws(io);
    return open_listen(ws, p.port(), ticket, origin);
  };

  // The order of these attempts is the test: the refused origin comes first to show that it does
  // not spend the ticket, then the ticket works once, then it is refused.
  auto ticket = speaker.ticket();
  EXPECT_EQ(status(ticket, "https://elsewhere.example"), kDeclined);  // another site's page
  EXPECT_EQ(status(ticket), 101);                                     // still unspent
  EXPECT_EQ(status(ticket), kDeclined);                               // spent
  EXPECT_EQ(status("made-up-ticket"), kDeclined);
  EXPECT_EQ(status(""), kDeclined);

  // This ticket is never used before the clock moves, so its age is the reason for the refusal.
  auto late = speaker.ticket();
  speaker.advance(31 * 1000);
  EXPECT_EQ(status(late), kDeclined);  // expired

  // The listen socket's tickets and the live call audio's are not interchangeable.
  Socket audio(io);
  beast::get_lowest_layer(audio).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), p.port()));
  websocket::response_type res;
  beast::error_code ec;
  audio.handshake(res, "127.0.0.1", "/api/call-audio/c1?ticket=" + speaker.ticket(), ec);
  EXPECT_EQ(ec, websocket::error::upgrade_declined);

  // Issuing needs a session.
  WireClient anonymous(p.port());
  EXPECT_EQ(anonymous.post("/dev/listen-ticket", {{"agentId", "a1"}}).status, 401);
}

TEST(Speech, KeepAliveHoldsAQuietSocketOpen) {
  TempDir dir;
  Process p(dir.path() / "data");
  Speaker speaker(p.port());
  asio::io_context io;
  auto keep_alive = [](Socket& ws) {
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"type":"KeepAlive"})")));
  };

  // Both sockets live through the same clock steps and differ in the KeepAlive alone.
  Socket kept(io);
  ASSERT_EQ(open_listen(kept, p.port(), speaker.ticket()), 101);
  Socket quiet(io);
  ASSERT_EQ(open_listen(quiet, p.port(), speaker.ticket()), 101);
  // After the second step the quiet socket has gone 12 s without a message and is past the limit,
  // while the kept one is at about 6 s.
  for (int i = 0; i < 3; ++i) {  // 18 s in all, never 10 s without a KeepAlive
    keep_alive(kept);
    // If the clock moved before the KeepAlive was read, the kept socket could be counted as 12 s
    // idle and closed by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // read before time moves
    speaker.advance(6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // two idle checks
  }
  auto closed = read_until_closed(quiet, 10);
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.close_reason, "No audio or KeepAlive for 10 s");

  // The kept socket is still open: it ends only when asked to.
  send_audio(kept, "", 1, true);
  // The reason tells the two endings apart: an idle close would name the 10 s rule. No frames are
  // expected, as a KeepAlive gets no answer and there was no audio to recognise.
  auto ended = read_until_closed(kept, 10);
  EXPECT_TRUE(ended.closed);
  EXPECT_EQ(ended.close_reason, "Audio ended");
  EXPECT_TRUE(ended.frames.empty());
}

}  // namespace
}  // namespace qb::test
