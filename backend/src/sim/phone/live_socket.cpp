#include "sim/phone/live_socket.hpp"

#include <sodium.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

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

// Answers a refused upgrade with a plain HTTP error and closes.
void refuse(beast::tcp_stream stream, unsigned version, int status, const std::string& code,
            const std::string& message) {
  auto s = std::make_shared<beast::tcp_stream>(std::move(stream));
  auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
      static_cast<bhttp::status>(status), version);
  res->set(bhttp::field::content_type, "application/json");
  res->set(bhttp::field::cache_control, "no-store");
  res->body() = nlohmann::json{{"code", code}, {"message", message}}.dump();
  res->keep_alive(false);
  res->prepare_payload();
  s->expires_after(std::chrono::seconds(10));
  bhttp::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
    beast::error_code ignored;
    s->socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

class AudioSession : public std::enable_shared_from_this<AudioSession> {
 public:
  AudioSession(beast::tcp_stream stream, PhoneSim& sim, Listener listener)
      : ws_(std::move(stream)),
        sim_(sim),
        listener_(std::move(listener)),
        timer_(ws_.get_executor()) {}

  void run(bhttp::request<bhttp::empty_body> req) {
    req_ = std::move(req);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(64 * 1024);
    ws_.text(true);
    auto self = shared_from_this();
    ws_.async_accept(req_, [self](beast::error_code ec) {
      if (ec) return;
      auto first = self->sim_.frames(self->listener_.call_id, 0);
      self->cursor_ = first && !first->busy ? first->now_frame : 0;
      self->start_ = std::chrono::steady_clock::now();
      self->tick();
      self->read();
    });
  }

 private:
  websocket::stream<beast::tcp_stream> ws_;
  bhttp::request<bhttp::empty_body> req_;
  PhoneSim& sim_;
  Listener listener_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t ticks_ = 0;
  std::int64_t cursor_ = 0;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool done_ = false;
  beast::flat_buffer incoming_;

  void tick() {
    if (done_ || closing_) return;
    auto frames = sim_.frames(listener_.call_id, cursor_);
    if (frames && frames->busy) return retry_soon();
    if (!frames || frames->ended) return close_ended();
    // Call time may run faster than real time (a development control): follow it.
    if (std::llabs(frames->now_frame - cursor_) > 25) {
      cursor_ = frames->now_frame;
      frames = sim_.frames(listener_.call_id, cursor_);
      if (frames && frames->busy) return retry_soon();
      if (!frames || frames->ended) return close_ended();
    }
    ++cursor_;
    send(audio_frame("inbound", frames->inbound));
    send(audio_frame("outbound", frames->outbound));
    ++ticks_;
    auto due = start_ + ticks_ * kFrame;
    auto now = std::chrono::steady_clock::now();
    // A late timer catches up frame by frame; after a stall of more than a second the frames
    // missed are skipped instead of sent in a burst.
    if (now - due > 50 * kFrame) {
      start_ = now - ticks_ * kFrame;
      due = now;
    }
    timer_.expires_at(due);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->tick();
    });
  }

  // The frame is still due: try again in a few milliseconds; the schedule catches up.
  void retry_soon() {
    timer_.expires_after(std::chrono::milliseconds(4));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->tick();
    });
  }

  void send(std::string message) {
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(std::move(message));
    if (!writing_) write_next();
  }

  void write_next() {
    if (queue_.empty()) {
      writing_ = false;
      if (closing_) finish_close();
      return;
    }
    writing_ = true;
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (ec) return self->stop();
                      self->write_next();
                    });
  }

  void close_ended() {
    closing_ = true;
    timer_.cancel();
    if (!writing_) finish_close();
  }

  void finish_close() {
    if (done_) return;
    done_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::normal, "Call ended"),
                    [self = shared_from_this()](beast::error_code) {});
  }

  void read() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stop();
      if (self->listener_.join && self->ws_.got_text()) {
        auto text = beast::buffers_to_string(self->incoming_.data());
        if (auto bytes = base64_decode(text); bytes && bytes->size() == 160)
          self->sim_.subscriber_audio(self->listener_.call_id, *bytes);
      }
      self->incoming_.consume(self->incoming_.size());
      self->read();
    });
  }

  void stop() {
    done_ = true;
    timer_.cancel();
  }
};

}  // namespace

http::UpgradeHandler live_audio_handler(PhoneSim& sim, const http::CorsPolicy& cors) {
  return [&sim, &cors](beast::tcp_stream stream, bhttp::request<bhttp::empty_body> req) {
    http::Request probe;
    probe.target = std::string(req.target());
    auto path = probe.path();
    auto call_id = path.substr(std::string(kLiveAudioPrefix).size());
    auto origin = req[bhttp::field::origin];
    if (!origin.empty() && !cors.allows(origin)) {
      return refuse(std::move(stream), req.version(), 403, "FORBIDDEN_ORIGIN",
                    "Live audio is not available to this page.");
    }
    auto listener = sim.redeem(probe.query_value("ticket").value_or(""), call_id);
    if (!listener) {
      log::info("GET " + path + " -> 403 (live audio ticket refused)");
      return refuse(std::move(stream), req.version(), 403, "INVALID_TICKET",
                    "This live audio link has expired or was already used.");
    }
    log::info("GET " + path + " -> 101 (live audio, " + (listener->join ? "join" : "listen") + ")");
    std::make_shared<AudioSession>(std::move(stream), sim, *listener)->run(std::move(req));
  };
}

}  // namespace qb::sim::phone
