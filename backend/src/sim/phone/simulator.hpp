#pragma once
// The simulated phone network of the local service. It places and answers calls between the
// account's agents and scripted callers, runs task groups one call at a time, streams the live
// audio to listeners, applies the subscriber's call controls and leaves follow-ups behind.
//
// Time: each call runs on call time, derived from the service clock and a speed factor (a
// development control), so tests move the clock instead of sleeping. `advance` brings every
// call up to the clock; a single Asio timer calls it a few times a second. Randomness comes
// from a seed. State lives in the service database; a call that a stopped service left live
// is ended on the next start.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "data/document_store.hpp"
#include "sim/phone/call_log.hpp"
#include "sim/phone/live_call.hpp"
#include "sim/phone/scenarios.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::sim::phone {

// A refusal with an HTTP status, a code and a sentence for the user.
struct PhoneError {
  int status;
  std::string code;
  std::string message;
};

// The answer to a call control: `ok`, `outcome` and the sentence to show.
struct ControlResult {
  bool ok = true;
  std::string outcome;
  std::string message;
};

struct Listener {
  std::string user_id;
  std::string call_id;
  bool join = false;
};

struct Frames {
  std::string inbound;
  std::string outbound;
  bool ended = false;
  std::int64_t now_frame = 0;  // the frame that call time has reached
  bool busy = false;           // the simulator was busy: nothing answered, ask again
};

class PhoneSim {
 public:
  PhoneSim(store::Store& store, data::DocumentStore& documents, const Clock& clock,
           std::uint64_t seed = 20250601);
  ~PhoneSim();
  PhoneSim(const PhoneSim&) = delete;
  PhoneSim& operator=(const PhoneSim&) = delete;

  // Ends calls left live by a stopped service. Runs before anything else.
  void recover();
  // Starts the timer that advances calls every `tick`; 0 leaves it to `advance` calls.
  void start(std::chrono::milliseconds tick);
  void stop();

  // Brings every call, task group and queued request up to the service clock.
  void advance();

  // An incoming call of `scenario` to the agent now. Throws PhoneError.
  std::string start_incoming(const std::string& user_id, const std::string& agent_id,
                             const std::string& scenario, bool urgent);

  ControlResult control(const std::string& user_id, const std::string& call_id,
                        const std::string& action, const std::string& digits);

  // A single-use ticket for the live audio of a call of this account, valid for 30 s.
  // Throws PhoneError when the call is unknown or not live.
  std::string issue_ticket(const std::string& user_id, const std::string& call_id, bool join);
  // Spends a ticket for `call_id`. None when it is unknown, spent, expired or for another call.
  std::optional<Listener> redeem(const std::string& ticket, const std::string& call_id);

  // 20 ms of both tracks at frame `index` of a call; none when the call is gone. Never waits
  // for the simulator's lock (see Frames::busy).
  std::optional<Frames> frames(const std::string& call_id, std::int64_t index);
  // What the subscriber said, 160 bytes of mu-law, on a joined call.
  void subscriber_audio(const std::string& call_id, const std::string& mulaw);

  // The stored record with what the running call knows now (connected seconds).
  void refresh(CallRecord& call) const;

  // {tasks, taskGroups} of an agent.
  nlohmann::json tasks(const std::string& user_id, const std::string& agent_id);
  // Throws PhoneError.
  void group_action(const std::string& user_id, const std::string& group_id,
                    const std::string& action, const std::string& item_id,
                    const std::string& digits);
  void follow_up_action(const std::string& user_id, const std::string& id,
                        const nlohmann::json& version, const std::string& action);

  double speed() const;
  void set_speed(double speed);

 private:
  struct TaskCall;  // what a task group's call is for
  store::Store& store_;
  data::DocumentStore& documents_;
  const Clock& clock_;
  std::uint64_t seed_;

  mutable std::mutex mutex_;
  double speed_ = 1;
  std::map<std::string, std::unique_ptr<LiveCall>> calls_;  // by call id, live and just ended
  std::map<std::string, std::int64_t> ended_at_;            // clock time a call ended
  struct Ticket {
    Listener listener;
    std::int64_t expires = 0;
  };
  std::unordered_map<std::string, Ticket> tickets_;
  std::mutex cache_mutex_;  // the voice cache only; taken last
  std::map<std::string, std::vector<std::int16_t>> voice_cache_;
  std::int64_t last_poll_ = 0;

  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::steady_timer> timer_;
  std::thread thread_;
  std::chrono::milliseconds tick_{0};

  void schedule();
  AgentProfile profile(const std::string& user_id, const std::string& agent_id);
  Renderer renderer(const AgentProfile& agent, const Script& script);
  std::vector<std::int16_t> speak(const std::string& voice, int pitch, int range, int wpm,
                                  const std::string& text);
  LiveCall& begin(CallRecord record, AgentProfile agent, Script script);
  void step(LiveCall& call, std::int64_t now);
  void apply(LiveCall& call, const Segment& seg, std::int64_t media);
  void finish(LiveCall& call, std::int64_t now);
  void save(LiveCall& call);
  LiveCall* live(const std::string& user_id, const std::string& call_id);
  ControlResult control_locked(LiveCall& call, const std::string& action,
                               const std::string& digits);
  std::string place_outgoing(const std::string& user_id, const AgentProfile& agent,
                             const std::string& to, const std::string& name,
                             const std::string& purpose);

  // Task groups and queued requests (task_runner.cpp).
  void poll_requests(std::int64_t now);
  void run_groups(std::int64_t now);
  void start_item(const std::string& user_id, const std::string& group_id, std::int64_t now);
  void task_call_ended(LiveCall& call, std::int64_t now);
  void task_effect(LiveCall& call, const Segment& seg, std::int64_t media);
  void leave_follow_up(LiveCall& call, std::int64_t now);
};

}  // namespace qb::sim::phone
