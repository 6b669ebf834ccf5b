/*
 * Streams a call's two audio tracks to one WebSocket client and feeds the client's own frames back
 * into the simulator. The upgrade handler checks the origin, redeems the ticket and starts a
 * session; the session then runs on a single timer, where a tick fetches the frame at its cursor,
 * sends it and sets the next tick. The cursor says which call frame comes next, the tick count
 * when it is due. When the simulator is busy, the tick is retried without being counted.
 */
#include "sim/phone/live_socket.hpp"

#include <sodium.h>

#include <boost/asio/steady_timer.hpp>

#include "http/websocket_session.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::sim::phone {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr auto kFrame = std::chrono::milliseconds(20);
constexpr std::size_t kMaxQueued = 100;  // a client this far behind loses frames

// A null end pointer makes sodium reject input it cannot read to the end, and no characters are
// ignored, so a stray newline fails too.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string audio_frame(const char* track, const std::string& mulaw) {
  return std::string("{\"track\":\"") + track + "\",\"payload\":\"" + crypto::base64_encode(mulaw) +
         "\"}";
}

class AudioSession : public http::WebSocketSession {
 public:
  AudioSession(beast::tcp_stream stream, PhoneSim& sim, Listener listener)
      : WebSocketSession(std::move(stream), 64 * 1024, kMaxQueued),
        sim_(sim),
        listener_(std::move(listener)),
        timer_(executor()) {}

 private:
  PhoneSim& sim_;
  Listener listener_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t ticks_ = 0;
  std::int64_t cursor_ = 0;

  void on_open() override {
    auto first = sim_.frames(listener_.call_id, 0);
    // Starts at the live position, so a late listener does not hear the call from its beginning.
    // After a busy answer it starts at 0 and tick jumps forward if needed.
    cursor_ = first && !first->busy ? first->now_frame : 0;
    start_ = std::chrono::steady_clock::now();
    tick();
  }

  void tick() {
    if (done() || closing()) return;
    auto frames = sim_.frames(listener_.call_id, cursor_);
    if (frames && frames->busy) return retry_soon();
    if (!frames || frames->ended) return close_ended();
    // Call time may run faster than real time (a development control): follow it.
    if (std::llabs(frames->now_frame - cursor_) > 25) {
      // More than 25 frames, half a second, off: jump, and fetch again because the frames in hand
      // belong to the old position.
      cursor_ = frames->now_frame;
      frames = sim_.frames(listener_.call_id, cursor_);
      if (frames && frames->busy) return retry_soon();
      if (!frames || frames->ended) return close_ended();
    }
    ++cursor_;
    send(audio_frame("inbound", frames->inbound));
    send(audio_frame("outbound", frames->outbound));
    ++ticks_;
    // Counting from start_ keeps timer delays from adding up: tick 50 is due one second after the
    // start.
    auto due = start_ + ticks_ * kFrame;
    auto now = std::chrono::steady_clock::now();
    // A late timer catches up frame by frame; after a stall of more than a second the frames
    // missed are skipped instead of sent in a burst.
    if (now - due > 50 * kFrame) {
      start_ = now - ticks_ * kFrame;
      due = now;
    }
    timer_.expires_at(due);
    // The captured pointer keeps the session alive while it waits; a cancelled wait arrives with
    // an error and does not tick again.
    timer_.async_wait([self = self<AudioSession>()](beast::error_code ec) {
      if (!ec) self->tick();
    });
  }

  // The frame is still due: try again in a few milliseconds; the schedule catches up.
  void retry_soon() {
    timer_.expires_after(std::chrono::milliseconds(4));
    timer_.async_wait([self = self<AudioSession>()](beast::error_code ec) {
      if (!ec) self->tick();
    });
  }

  void close_ended() {
    timer_.cancel();
    close(websocket::close_code::normal, "Call ended");
  }

  void on_message(bool text, std::string data) override {
    if (listener_.join && text) {
      if (auto bytes = base64_decode(data); bytes && bytes->size() == 160)
        sim_.subscriber_audio(listener_.call_id, *bytes);
    }
  }

  void on_stop() override { timer_.cancel(); }
};

}  // namespace

http::UpgradeHandler live_audio_handler(PhoneSim& sim, const http::CorsPolicy& cors) {
  // Both are captured by reference, so sim and cors must outlive the handler. The path must start
  // with kLiveAudioPrefix, since substr throws on a shorter one.
  return [&sim, &cors](beast::tcp_stream stream, bhttp::request<bhttp::empty_body> req) {
    http::Request probe;
    probe.target = std::string(req.target());
    auto path = probe.path();
    auto call_id = path.substr(std::string(kLiveAudioPrefix).size());
    // Checked before the ticket is redeemed, so a refused page does not use the ticket up.
    if (!http::upgrade_origin_allowed(cors, req)) {
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "FORBIDDEN_ORIGIN",
                                  "Live audio is not available to this page.");
    }
    auto listener = sim.redeem(probe.query_value("ticket").value_or(""), call_id);
    if (!listener) {
      log::info("GET " + path + " -> 403 (live audio ticket refused)");
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "INVALID_TICKET",
                                  "This live audio link has expired or was already used.");
    }
    log::info("GET " + path + " -> 101 (live audio, " + (listener->join ? "join" : "listen") + ")");
    std::make_shared<AudioSession>(std::move(stream), sim, *listener)->run(std::move(req));
  };
}

}  // namespace qb::sim::phone
