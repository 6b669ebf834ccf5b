/*
 * Plays a fixed voice call over a WebSocket, driven by one process-wide switch. The upgrade
 * handler checks the page's origin, the switch and the ticket, then starts a session that keeps
 * itself alive through its pending callbacks. The session sends the ICE configuration on opening
 * and waits for an offer; the offer is answered at once and starts a timer chain that sends one
 * scripted message per step. Tests set the switch and read the received types from other threads,
 * so that state is guarded by a mutex.
 */
#include "voice/managed_call_script.hpp"

#include <boost/asio/steady_timer.hpp>
#include <sstream>

#include "http/websocket_session.hpp"
#include "util/log.hpp"

namespace qb::voice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using nlohmann::json;

void ManagedCallScript::set(bool on, std::string policy) {
  std::lock_guard lock(mutex_);
  on_ = on;
  // Anything but "relay" counts as "all", so clients are sent one of these two words only.
  policy_ = policy == "relay" ? "relay" : "all";
  // Each switch, on or off, starts a fresh record.
  received_.clear();
}

bool ManagedCallScript::on() const {
  std::lock_guard lock(mutex_);
  return on_;
}

std::string ManagedCallScript::policy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

void ManagedCallScript::received(const std::string& type) {
  std::lock_guard lock(mutex_);
  // The first 100 types are kept and later ones dropped, so a long call can't grow the list
  // without end.
  if (received_.size() < 100) received_.push_back(type);
}

std::vector<std::string> ManagedCallScript::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

ManagedCallScript& managed_call_script() {
  static ManagedCallScript script;
  return script;
}

// Works line by line and copies whatever it doesn't drop or rewrite, so the media sections keep
// the offer's order, as an SDP answer must. For example "a=setup:actpass" goes out as
// "a=setup:active", which leaves the client to wait for the DTLS handshake.
std::string mirrored_answer(const std::string& offer) {
  std::istringstream lines(offer);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    // getline cuts at the line feed only; the carriage return goes here and comes back with the
    // line ending added below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    // The colon in "a=msid:" matters: without it "a=msid-semantic" lines would be dropped too.
    if (starts("a=candidate") || starts("a=end-of-candidates") || starts("a=ice-options") ||
        starts("a=ssrc") || starts("a=msid:"))
      continue;
    if (starts("a=ice-ufrag:")) line = "a=ice-ufrag:qbsc";
    if (starts("a=ice-pwd:")) line = "a=ice-pwd:quorbellscriptedpassword0";
    if (starts("a=setup:")) line = "a=setup:active";
    if (starts("a=sendrecv") || starts("a=sendonly")) line = "a=sendrecv";
    out += line + "\r\n";
  }
  return out;
}

namespace {

// One scripted message and the wait before it, counted from the previous message or, for the
// first, from the answer.
struct Step {
  std::chrono::milliseconds after;
  json message;
};

// The waits add up to 2.1 s. The "STALE " delta belongs to resp-0, so a client that filters by
// response shows "We open at nine, in this local scripted call."
std::vector<Step> conversation() {
  using ms = std::chrono::milliseconds;
  return {
      {ms(300), {{"type", "input_audio_buffer.speech_started"}}},
      {ms(300),
       {{"type", "conversation.item.input_audio_transcription.completed"},
        {"transcript", "What time do you open?"}}},
      {ms(200), {{"type", "response.created"}, {"response", {{"id", "resp-1"}}}}},
      {ms(100),
       {{"type", "response.output_audio_transcript.delta"},
        {"delta", "We open "},
        {"response_id", "resp-1"}}},
      {ms(100),
       {{"type", "response.output_audio_transcript.delta"},
        {"delta", "STALE "},
        {"response_id", "resp-0"}}},
      {ms(100),
       {{"type", "response.tool_call.started"},
        {"tool_call", {{"id", "tool-1"}, {"name", "searchSource"}}}}},
      {ms(600), {{"type", "response.tool_call.completed"}, {"tool_call", {{"id", "tool-1"}}}}},
      {ms(100),
       {{"type", "error"}, {"error", {{"fatal", false}, {"message", "A local scripted hiccup."}}}}},
      {ms(100),
       {{"type", "response.output_audio_transcript.delta"},
        {"delta", "at nine, in this local scripted call."},
        {"response_id", "resp-1"}}},
      {ms(200), {{"type", "response.done"}, {"response", {{"id", "resp-1"}}}}},
  };
}

class ScriptSession : public http::WebSocketSession {
 public:
  explicit ScriptSession(beast::tcp_stream stream)
      : WebSocketSession(std::move(stream), 256 * 1024, kMaxQueued), timer_(executor()) {}

 private:
  // Far more than the script ever has waiting.
  static constexpr std::size_t kMaxQueued = 256;

  asio::steady_timer timer_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;

  void on_open() override {
    send({{"type", "webrtc.config"},
          {"ice_servers", json::array()},
          {"ice_transport_policy", managed_call_script().policy()}});
  }

  // Hides the base class's send, so the call must stay qualified: a plain send(message.dump())
  // would turn the string back into json and recurse forever.
  void send(const json& message) { WebSocketSession::send(message.dump()); }

  void on_message(bool, std::string data) override {
    // With exceptions off, malformed text gives a discarded value, which is no object; its type is
    // then recorded as empty.
    auto message = json::parse(data, nullptr, false);
    auto type = message.is_object() ? message.value("type", "") : std::string();
    managed_call_script().received(type);
    if (type == "webrtc.offer" && message.value("sdp", "") != "") {
      send({{"type", "webrtc.answer"}, {"sdp", mirrored_answer(message["sdp"])}});
      // A further offer starts the script again from its first message; setting the timer anew
      // cancels the wait still pending.
      steps_ = conversation();
      next_ = 0;
      step();
    }
  }

  void step() {
    if (done() || next_ >= steps_.size()) return;
    timer_.expires_after(steps_[next_].after);
    // The captured self keeps the session alive until the wait ends. A cancelled wait arrives with
    // an error and ends the chain.
    timer_.async_wait([self = self<ScriptSession>()](beast::error_code ec) {
      if (ec || self->done()) return;
      self->send(self->steps_[self->next_++].message);
      self->step();
    });
  }

  void on_stop() override { timer_.cancel(); }
};

}  // namespace

http::UpgradeHandler managed_call_handler(ListenTickets& tickets, const http::CorsPolicy& cors) {
  // Both references are kept for the handler's whole life, so the tickets and the policy must
  // outlive it.
  return [&tickets, &cors](beast::tcp_stream stream, bhttp::request<bhttp::empty_body> req) {
    http::Request probe;
    probe.target = std::string(req.target());
    if (!http::upgrade_origin_allowed(cors, req)) {
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "FORBIDDEN_ORIGIN",
                                  "Calls are not available to this page.");
    }
    // The order matters: a wrong origin or a switched-off script is refused before redeem runs, so
    // neither spends the ticket.
    if (!managed_call_script().on() || !tickets.redeem(probe.query_value("ticket").value_or(""))) {
      log::info("GET " + std::string(kManagedCallPath) + " -> 403 (ticket refused)");
      return http::refuse_upgrade(std::move(stream), req.version(), 403, "INVALID_TICKET",
                                  "This call link has expired or was already used.");
    }
    log::info("GET " + std::string(kManagedCallPath) + " -> 101 (scripted managed call)");
    std::make_shared<ScriptSession>(std::move(stream))->run(std::move(req));
  };
}

}  // namespace qb::voice
