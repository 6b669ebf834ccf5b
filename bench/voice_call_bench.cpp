// The voice call's reply latency: the time from the end of the user's speech to the first
// synthesised audio of the reply, in a simulated inbound call against the real service
// executable over loopback, in two legs. The recogniser's wait: a question spoken by espeak-ng
// (through /app/voices) and then silence are streamed in real time, 100 ms a message, to the
// speech socket as WAV, as fragmented MP4 with AAC (WebKitGTK's recorder) and as WebM with Opus
// (Chromium's), timed from the end of the speech to the frame that ends the utterance. The
// reply: what the client does once it holds the utterance, POST /app/call "reply" with the
// conversation so far, the event stream read until the first sentence is complete, POST "speak"
// with that sentence and the whole WAV read. Prints JSON: p50, p95 and max of each.
//
//   voice_call_bench PATH/TO/quorbell-backend [ROUNDS]

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using nlohmann::json;
using qb::bench::Client;
using qb::bench::Clock;
using qb::bench::elapsed_ms;
using qb::bench::sign_up;

// The first sentence of the reply stream: reads events until a text holds ". ", "! ", "? " or a
// line break after some text, as the client hands it to speech.
std::string first_sentence(unsigned short port, const std::string& token, const json& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stream.socket().set_option(asio::ip::tcp::no_delay(true));
  auto text = body.dump();
  std::string request =
      "POST /app/call HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/json\r\nAuthorization: Bearer " +
      token + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  asio::write(stream, asio::buffer(request));
  std::string received, reply;
  std::size_t parsed = std::string::npos;
  char buffer[4096];
  for (;;) {
    beast::error_code ec;
    auto n = stream.read_some(asio::buffer(buffer), ec);
    received.append(buffer, n);
    if (parsed == std::string::npos) {
      auto head = received.find("\r\n\r\n");
      if (head != std::string::npos) parsed = head + 4;
    }
    if (parsed != std::string::npos) {
      for (auto end = received.find("\n\n", parsed); end != std::string::npos;
           end = received.find("\n\n", parsed)) {
        auto block = received.substr(parsed, end - parsed);
        parsed = end + 2;
        auto data = block.find("data: ");
        if (data == std::string::npos) continue;
        auto event = json::parse(block.substr(data + 6), nullptr, false);
        if (event.value("type", "") != "text") continue;
        reply += event.value("text", "");
        for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
          char c = reply[i];
          bool mark = c == '\n' || ((c == '.' || c == '!' || c == '?') &&
                                    std::isspace(static_cast<unsigned char>(reply[i + 1])));
          if (mark) return reply.substr(0, i + 1);
        }
      }
    }
    if (ec) break;
  }
  return reply;  // no sentence end: the whole reply goes to speech at the end
}

// A 16-bit mono PCM WAV's samples and rate (the service's voices answer such files).
struct Wave {
  std::vector<std::int16_t> samples;
  int rate = 0;
};

Wave read_wave(const std::string& bytes) {
  Wave w;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    size = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(bytes.size() - at - 8));
    auto id = bytes.substr(at, 4);
    if (id == "fmt ") std::memcpy(&w.rate, bytes.data() + at + 12, 4);
    if (id == "data") {
      w.samples.resize(size / 2);
      std::memcpy(w.samples.data(), bytes.data() + at + 8, w.samples.size() * 2);
    }
    at += 8 + size + (size % 2);
  }
  return w;
}

std::string wave_file(const std::vector<std::int16_t>& samples, int rate) {
  auto put32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<char*>(&v), 4); };
  auto put16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<char*>(&v), 2); };
  std::string out = "RIFF";
  put32(out, static_cast<std::uint32_t>(36 + samples.size() * 2));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, static_cast<std::uint32_t>(rate));
  put32(out, static_cast<std::uint32_t>(rate * 2));
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, static_cast<std::uint32_t>(samples.size() * 2));
  out.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  return out;
}

// A recording cut into the messages a recorder sends, 100 ms of audio each: the byte at which
// each message ends.
using Messages = std::vector<std::size_t>;

// A WAV (44-byte header) of 16-bit mono samples at `rate`.
Messages wav_messages(std::size_t size, int rate) {
  Messages cuts;
  const auto step = static_cast<std::size_t>(rate / 10) * 2;
  for (std::size_t end = 44 + step; end < size; end += step) cuts.push_back(end);
  cuts.push_back(size);
  return cuts;
}

// `wav` encoded by the ffmpeg command with `args`, cut where its packets fall on the timeline
// (ffprobe's packet times and positions): cutting by bytes would send the speech late, as the
// silence after it takes almost none. Empty when ffmpeg failed.
std::pair<std::string, Messages> encode(const std::string& wav, const std::string& args,
                                        const std::filesystem::path& dir) {
  auto in = dir / "question.wav";
  auto out = dir / "question.out";
  auto packets = dir / "question.csv";
  { std::ofstream(in, std::ios::binary) << wav; }
  auto command = "ffmpeg -nostdin -loglevel error -y -i '" + in.string() + "' " + args + " '" +
                 out.string() + "' && ffprobe -v error -show_entries packet=pts_time,pos,size " +
                 "-of csv=p=0 '" + out.string() + "' > '" + packets.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(file), {});
  Messages cuts;
  std::ifstream csv(packets);
  for (std::string line; std::getline(csv, line);) {
    double pts = 0;
    long long pos = 0, size = 0;
    if (std::sscanf(line.c_str(), "%lf,%lld,%lld", &pts, &size, &pos) != 3) continue;
    auto message = static_cast<std::size_t>(std::max(0.0, pts) * 10);
    if (cuts.size() <= message) cuts.resize(message + 1, cuts.empty() ? 0 : cuts.back());
    cuts[message] = std::max(cuts[message], static_cast<std::size_t>(pos + size));
  }
  for (std::size_t i = 1; i < cuts.size(); ++i) cuts[i] = std::max(cuts[i], cuts[i - 1]);
  if (cuts.empty() || cuts.back() < bytes.size()) cuts.push_back(bytes.size());
  return {bytes, cuts};
}

// Streams `audio` (speech, then silence) to the speech socket in real time, message k of
// `messages` at k * 100 ms, as the recorder does, and answers the milliseconds from the end of
// the speech to the frame that ends the utterance; -1 when none came.
double recognition_wait(unsigned short port, const std::string& ticket, const std::string& audio,
                        const Messages& messages, double speech_seconds) {
  namespace websocket = beast::websocket;
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws.handshake("127.0.0.1", "/api/call-listen?ticket=" + ticket);
  std::atomic<double> ended{-1};
  auto start = Clock::now();
  auto speech_end = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(speech_seconds));
  std::thread reader([&] {
    for (;;) {
      beast::flat_buffer buffer;
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return;
      auto frame = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      if (!frame.is_object()) continue;
      bool final_words =
          frame.value("speech_final", false) || frame.value("type", "") == "UtteranceEnd";
      if (final_words && ended < 0) {
        ended = std::chrono::duration<double, std::milli>(Clock::now() - speech_end).count();
        return;
      }
    }
  });
  ws.binary(true);
  std::size_t sent = 0;
  for (std::size_t k = 0; k < messages.size() && ended < 0; ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * k));
    if (messages[k] <= sent) continue;
    beast::error_code ec;
    ws.write(asio::buffer(audio.data() + sent, messages[k] - sent), ec);
    if (ec) break;
    sent = messages[k];
  }
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (ended < 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  reader.join();
  return ended;
}

struct Stats {
  double p50, p95, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  };
  return {at(0.5), at(0.95), v.back()};
}

json as_json(const Stats& s) { return {{"p50", s.p50}, {"p95", s.p95}, {"max", s.max}}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: voice_call_bench PATH/TO/quorbell-backend [ROUNDS]\n";
    return 2;
  }
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  qb::testkit::TempDir dir("quorbell-voice-bench");
  const auto& data = dir.path();
  int status = 0;
  try {
    qb::testkit::ServiceProcess service(argv[1], data, qb::bench::kService);
    auto port = service.port();
    auto token = sign_up(port, "voice@example.com");
    Client c(port, token);
    json agent = {{"id", "a1"},
                  {"name", "Ava"},
                  {"instructions", "You answer the phone for Bluebird Bakery."},
                  {"color", "var(--color-logo-gold)"},
                  {"shape", "square"},
                  {"emotion", 0},
                  {"language", "Auto-detect"},
                  {"voice", "Female American"},
                  {"speed", "1"},
                  {"notifications", true},
                  {"proactivity", "Standard"}};
    json workspace = {{"agents", {agent}},
                      {"active", "a1"},
                      {"customVoices", json::array()},
                      {"editor", nullptr},
                      {"messages", json::object()},
                      {"model", "Auto"},
                      {"permission", "Ask before actions"}};
    if (c.put("/app/data/workspace", {{"value", workspace}, {"version", 0}}).status != 200)
      throw std::runtime_error("the workspace was not stored");
    json memories = json::array({{{"id", "k1"},
                                  {"agentId", "a1"},
                                  {"kind", "Text"},
                                  {"title", "Parking"},
                                  {"content",
                                   "Customers park behind the bakery on Elm Street. "
                                   "The lot is free after six."},
                                  {"shareWithCalls", true}}});
    if (c.put("/app/data/memories", {{"value", memories}, {"version", 0}}).status != 200)
      throw std::runtime_error("the knowledge was not stored");

    const std::vector<std::string> questions = {"Where can customers park?",
                                                "Hello, I have a question about your cakes.",
                                                "Where do I park? Thanks, goodbye."};
    std::vector<double> total, reply_ms, speak_ms;
    for (int round = -3; round < rounds; ++round) {  // three rounds to warm up
      const auto& question = questions[static_cast<std::size_t>(round + 3) % questions.size()];
      json body = {
          {"action", "reply"},
          {"agentId", "a1"},
          {"events", true},
          {"simulation", {{"direction", "inbound"}}},
          {"messages", json::array({{{"role", "user"}, {"content", "[Call connected]"}},
                                    {{"role", "assistant"}, {"content", "Thanks for calling."}},
                                    {{"role", "user"}, {"content", question}}})}};
      auto start = Clock::now();
      auto sentence = first_sentence(port, token, body);
      double first = elapsed_ms(start);
      auto spoken =
          c.post("/app/call", {{"action", "speak"}, {"agentId", "a1"}, {"text", sentence}});
      double all = elapsed_ms(start);
      if (spoken.status != 200)
        throw std::runtime_error("speak answered " + std::to_string(spoken.status));
      if (round < 0) continue;
      total.push_back(all);
      reply_ms.push_back(first);
      speak_ms.push_back(all - first);
    }
    // The recogniser's wait: the end of a spoken question to the frame that ends it.
    json waits = json::object();
    std::size_t wav_rounds = 0;
    {
      auto voiced = c.post("/app/voices?voice=Male%20American&speed=1", {{"text", questions[0]}});
      auto wave = read_wave(voiced.body);
      if (wave.rate <= 0 || wave.samples.empty()) throw std::runtime_error("no spoken question");
      // The speech ends at its last loud sample; espeak-ng's own quiet tail counts as silence.
      std::size_t last = 0;
      for (std::size_t i = 0; i < wave.samples.size(); ++i)
        if (std::abs(static_cast<int>(wave.samples[i])) > 500) last = i;
      double speech_seconds = static_cast<double>(last + 1) / wave.rate;
      auto padded = wave.samples;
      padded.insert(padded.end(), static_cast<std::size_t>(wave.rate * 3), 0);
      auto wav = wave_file(padded, wave.rate);
      struct Format {
        const char* name;
        const char* ffmpeg_args;  // none: the WAV itself
      };
      const Format formats[] = {
          {"wav", nullptr},
          {"mp4",
           "-c:a aac -b:a 96k -ar 48000 -movflags frag_keyframe+empty_moov+default_base_moof "
           "-frag_duration 100000 -f mp4"},
          {"webm", "-c:a libopus -b:a 64k -cluster_time_limit 100 -f webm"},
      };
      for (const auto& format : formats) {
        auto [audio, messages] = format.ffmpeg_args
                                     ? encode(wav, format.ffmpeg_args, data)
                                     : std::pair{wav, wav_messages(wav.size(), wave.rate)};
        if (audio.empty()) throw std::runtime_error(std::string("ffmpeg made no ") + format.name);
        std::vector<double> recognised;
        for (int i = 0; i < std::max(3, rounds / 5); ++i) {
          auto connect = c.post("/app/call", {{"action", "connect"}, {"agentId", "a1"}});
          auto wait = recognition_wait(port, connect.parsed().value("ticket", ""), audio, messages,
                                       speech_seconds);
          if (wait >= 0) recognised.push_back(wait);
        }
        if (format.name == std::string("wav")) wav_rounds = recognised.size();
        waits[format.name] = recognised.empty() ? json(nullptr) : as_json(stats(recognised));
        if (!recognised.empty()) waits[format.name]["rounds"] = recognised.size();
      }
    }
    std::cout << json({{"rounds", rounds},
                       {"recognition_wait", waits["wav"]},
                       {"recognition_wait_by_format", waits},
                       {"recognition_rounds", wav_rounds},
                       {"goal_ms", 800},
                       {"first_audio", as_json(stats(total))},
                       {"first_sentence", as_json(stats(reply_ms))},
                       {"speak", as_json(stats(speak_ms))}})
                     .dump()
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "voice_call_bench: " << e.what() << "\n";
    status = 1;
  }
  return status;
}
