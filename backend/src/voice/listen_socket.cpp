#include "voice/listen_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "http/websocket_session.hpp"
#include "util/log.hpp"
#include "voice/audio_decoder.hpp"
#include "voice/listen_frames.hpp"

namespace qb::voice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxMessage = 1024 * 1024;
// Audio received but not yet decoded; a client this far ahead of recognition is refused.
constexpr std::size_t kMaxBacklog = 4 * 1024 * 1024;
constexpr double kMaxSeconds = 4 * 60 * 60;  // of audio on one socket
constexpr auto kIdleCheck = std::chrono::milliseconds(500);
constexpr std::size_t kMaxQueuedFrames = 512;

}  // namespace

// One socket's decoding and recognition, on its own thread. The network side pushes the
// received bytes; the thread hands frames back through `emit`.
class Recognition {
 public:
  // Frames to send; `last` once, after the final ones (with an error frame when it failed).
  using Emit = std::function<void(std::vector<std::string> frames, bool last)>;

  explicit Recognition(Recognizer& recognizer) : recognizer_(recognizer) {}

  // Starts the thread; nothing when the recognition was cancelled before it started.
  void start(Emit emit) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Created) return;
    emit_ = std::move(emit);
    state_ = State::Running;
    // The thread marks itself done under the same lock, so never before thread_ is set.
    thread_ = std::thread([this] { run(); });
  }

  // False when the backlog is full (the caller gives up on the socket).
  bool push(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (ended_) return true;
    if (backlog_ + bytes.size() > kMaxBacklog) return false;
    backlog_ += bytes.size();
    received_any_ = true;
    input_.push_back(std::move(bytes));
    more_.notify_one();
    return true;
  }

  void end_input() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    more_.notify_one();
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    cancelled_ = true;
    if (state_ == State::Created) state_ = State::Done;
    more_.notify_one();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Done;
  }

  // Waits for the thread of a finished or cancelled recognition.
  void join() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
  }

 private:
  // The received bytes as one recording, read as they arrive.
  class Input final : public AudioSource {
   public:
    explicit Input(Recognition& owner) : owner_(owner) {}
    std::size_t read(std::uint8_t* out, std::size_t size) override {
      return owner_.take(out, size);
    }

   private:
    Recognition& owner_;
  };

  Recognizer& recognizer_;
  Emit emit_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::string> input_;
  std::size_t offset_ = 0;  // into input_.front()
  std::size_t backlog_ = 0;
  enum class State { Created, Running, Done };
  State state_ = State::Created;
  bool ended_ = false;
  bool cancelled_ = false;
  bool received_any_ = false;

  std::size_t take(std::uint8_t* out, std::size_t size) {
    std::unique_lock lock(mutex_);
    more_.wait(lock, [&] { return !input_.empty() || ended_; });
    if (cancelled_ || input_.empty()) return 0;
    auto& front = input_.front();
    auto n = std::min(size, front.size() - offset_);
    std::memcpy(out, front.data() + offset_, n);
    offset_ += n;
    backlog_ -= n;
    if (offset_ == front.size()) {
      input_.pop_front();
      offset_ = 0;
    }
    return n;
  }

  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  bool received_any() const {
    std::lock_guard lock(mutex_);
    return received_any_;
  }

  void run() {
    std::vector<std::string> failure;
    auto stream = recognizer_.open_stream();
    if (!stream) {
      failure.push_back(ListenFrames::error("Speech recognition is not available.").dump());
    } else {
      ListenFrames frames;
      auto send = [&](const std::vector<json>& out) {
        if (out.empty()) return;
        std::vector<std::string> text;
        for (const auto& f : out) text.push_back(f.dump());
        emit_(std::move(text), false);
      };
      Input input(*this);
      auto status = decode_audio(
          input,
          [&](std::span<const std::int16_t> pcm) {
            if (cancelled()) return false;
            send(frames.results(stream->feed(pcm)));
            return true;
          },
          kMaxSeconds);
      if (status == DecodeStatus::Ok || status == DecodeStatus::TooLong) {
        send(frames.results(stream->finish()));
        send(frames.end());
      }
      // A socket closed before any audio came has nothing to report.
      if (status == DecodeStatus::Invalid && !cancelled() && received_any())
        failure.push_back(ListenFrames::error("The audio could not be decoded.").dump());
      if (status == DecodeStatus::TooLong)
        failure.push_back(ListenFrames::error("The audio of this call is too long.").dump());
    }
    stream.reset();  // gives the decoder back before anyone waits for it
    emit_(std::move(failure), true);
    std::lock_guard lock(mutex_);
    state_ = State::Done;
  }
};

// The network side of one socket, on its connection's strand.
class ListenSession : public http::WebSocketSession {
 public:
  ListenSession(beast::tcp_stream stream, std::shared_ptr<Recognition> recognition,
                const Clock& clock)
      : WebSocketSession(std::move(stream), kMaxMessage, kMaxQueuedFrames),
        recognition_(std::move(recognition)),
        clock_(clock),
        idle_(executor()) {}

 private:
  std::shared_ptr<Recognition> recognition_;
  const Clock& clock_;
  asio::steady_timer idle_;
  std::int64_t last_heard_ = 0;

  void on_open() override {
    last_heard_ = clock_.now_ms();
    std::weak_ptr<ListenSession> weak = self<ListenSession>();
    auto executor = this->executor();
    recognition_->start([weak, executor](std::vector<std::string> frames, bool last) {
      asio::post(executor, [weak, frames = std::move(frames), last]() mutable {
        if (auto s = weak.lock()) s->deliver(std::move(frames), last);
      });
    });
    watch_idle();
  }

  void on_message(bool text, std::string data) override {
    last_heard_ = clock_.now_ms();
    if (closing()) return;
    if (!text) {
      if (!recognition_->push(std::move(data))) {
        fail("Audio arrives faster than it can be recognised.");
      }
      return;
    }
    auto message = json::parse(data, nullptr, false);
    auto type = message.is_object() ? message.value("type", "") : "";
    if (type == "CloseStream") recognition_->end_input();
    // KeepAlive only keeps the socket open; other messages are ignored.
  }

  void on_stop() override {
    idle_.cancel();
    recognition_->cancel();
  }

  void watch_idle() {
    idle_.expires_after(kIdleCheck);
    idle_.async_wait([self = self<ListenSession>()](beast::error_code ec) {
      if (ec || self->done() || self->closing()) return;
      if (self->clock_.now_ms() - self->last_heard_ > ListenService::kIdleLimitMs) {
        self->recognition_->cancel();
        return self->end(websocket::close_code::normal, "No audio or KeepAlive for 10 s");
      }
      self->watch_idle();
    });
  }

  void deliver(std::vector<std::string> frames, bool last) {
    if (done()) return;
    for (auto& f : frames) send(std::move(f));
    if (!last || closing()) return;
    // A failure is reported with an error frame before closing; a clean end closes normally.
    end(frames.empty() ? websocket::close_code::normal : websocket::close_code::internal_error,
        frames.empty() ? "Audio ended" : "Speech recognition failed");
  }

  void fail(const std::string& message) {
    recognition_->cancel();
    send(ListenFrames::error(message).dump());
    end(websocket::close_code::policy_error, "Speech recognition failed");
  }

  void end(websocket::close_code code, const char* why) {
    if (closing()) return;
    idle_.cancel();
    close(code, why);
  }
};

ListenService::ListenService(ListenTickets& tickets, Recognizer& recognizer,
                             const http::CorsPolicy& cors, const Clock& clock)
    : tickets_(tickets), recognizer_(recognizer), cors_(cors), clock_(clock) {}

ListenService::~ListenService() {
  std::lock_guard lock(mutex_);
  for (auto& r : running_) r->cancel();
  // A thread that was running ends soon: its input now reads as ended and its sink says stop.
  for (auto& r : running_) r->join();
}

std::shared_ptr<Recognition> ListenService::start_recognition() {
  std::lock_guard lock(mutex_);
  reap();
  if (running_.size() >= kMaxSessions) return nullptr;
  running_.push_back(std::make_shared<Recognition>(recognizer_));
  return running_.back();
}

void ListenService::reap() {
  for (auto it = running_.begin(); it != running_.end();) {
    if ((*it)->finished()) {
      (*it)->join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

http::UpgradeHandler ListenService::handler() {
  return [this](beast::tcp_stream stream, bhttp::request<bhttp::empty_body> req) {
    http::Request probe;
    probe.target = std::string(req.target());
    auto path = probe.path();
    if (path != kListenPath) {
      return http::refuse_upgrade(std::move(stream), req.version(), 404, "NOT_FOUND",
                                  "There is nothing here.");
    }
    if (!http::upgrade_origin_allowed(cors_, req)) {
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "FORBIDDEN_ORIGIN",
                                  "Speech recognition is not available to this page.");
    }
    auto grant = tickets_.redeem(probe.query_value("ticket").value_or(""));
    if (!grant) {
      log::info("GET " + path + " -> 403 (listen ticket refused)");
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "INVALID_TICKET",
                                  "This speech recognition link has expired or was already used.");
    }
    auto recognition = start_recognition();
    if (!recognition) {
      log::warn("GET " + path + " -> 503 (every speech recogniser is busy)");
      return http::refuse_upgrade(std::move(stream), req.version(), 503, "BUSY",
                                  "Speech recognition is busy. Please retry.");
    }
    log::info("GET " + path + " -> 101 (speech recognition)");
    std::make_shared<ListenSession>(std::move(stream), std::move(recognition), clock_)
        ->run(std::move(req));
  };
}

}  // namespace qb::voice
