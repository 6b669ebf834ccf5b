#pragma once
// One call while it runs: its timeline of spoken lines and events, measured in milliseconds of
// call time from the moment it started ringing, and the audio of both sides rendered ahead on
// that timeline. Controls re-plan what is not yet said. The owner (the simulator) holds the
// lock and moves call time from the service clock.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "sim/phone/call_log.hpp"
#include "sim/phone/scenarios.hpp"

namespace qb::sim::phone {

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max() / 4;

struct Segment {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  Speaker who = Speaker::Agent;
  std::string text;       // transcript line, without the speaker
  bool note = false;      // a bracketed note of what happened, not speech
  std::string effect;     // see Line::effect
  int script_index = -1;  // the script line it says; -1 for lines added on the call
  bool sticky = false;    // kept when the call is re-planned
  bool heard = false;     // reached by call time: in the transcript, effect applied
};

// Renders a line in a speaker's voice at the line rate.
using Renderer = std::function<std::vector<std::int16_t>(Speaker, const std::string&)>;

class LiveCall {
 public:
  LiveCall(CallRecord record, AgentProfile agent, Script script, Renderer render,
           std::int64_t clock_now, double speed);

  CallRecord record;
  AgentProfile agent;
  Script script;

  // Call time.
  std::int64_t media_at(std::int64_t clock_now) const;
  void set_speed(std::int64_t clock_now, double speed);
  std::int64_t clock_at(std::int64_t media_ms) const;

  // Phase.
  std::int64_t answer_ms = 2500;  // call time at which the other side picks up
  std::int64_t end_ms = kNever;   // call time at which the call ends
  std::string end_status = "completed";
  bool connected = false;
  bool ended = false;
  bool on_hold = false;       // the subscriber put the agent on hold
  bool agent_silent = false;  // taken over or handed off: the agent says nothing more
  bool subscriber_joined = false;
  int reactions = 0;          // how often the caller answered the subscriber
  std::int64_t saved_at = 0;  // clock time the record was last stored
  // What a task call found out ("quote", "help", "voicemail", ...).
  std::map<std::string, std::string> facts;

  // Plans the whole script from when the call is answered, and the end after it.
  void plan_script(std::int64_t from_ms);
  // Drops what is not yet said (unless sticky), says `insert` from `from_ms` on, then, when
  // `keep_rest`, the script lines not yet said; ends after them unless `open_end`.
  void replan(std::int64_t from_ms, const std::vector<Line>& insert, bool keep_rest,
              bool open_end = false);
  // Adds a note (and its effect) at `at_ms` that no re-plan drops.
  void add_event(std::int64_t at_ms, std::string note, std::string effect);
  // Keypad tones on the agent's side at `at_ms`.
  void add_tones(std::int64_t at_ms, const std::string& digits);
  // Hold music on the other party's side.
  void add_music(std::int64_t from_ms, std::int64_t to_ms);

  // Call time when the line being spoken at `media_ms` is over (or `media_ms` when none is).
  std::int64_t after_current(std::int64_t media_ms) const;

  // Segments reached by `media_ms` that are not yet heard, in order; marks them heard.
  std::vector<Segment> reach(std::int64_t media_ms);
  // Appends a transcript line for a heard segment.
  void transcribe(const Segment& s);

  // 20 ms of each track at frame `index` (mu-law, 160 bytes each).
  std::string inbound_frame(std::int64_t index) const;
  std::string outbound_frame(std::int64_t index) const;
  // Stores what the subscriber said at call time `media_ms`; true when it sounded like speech.
  bool subscriber_audio(std::int64_t media_ms, const std::string& mulaw);
  // The whole call, both sides mixed, up to `media_ms`, as a WAV file.
  std::string recording_wav(std::int64_t media_ms) const;

  // Voice activity of the subscriber, for the caller's reactions.
  std::int64_t voiced_ms = 0;
  std::int64_t last_voice_ms = -1;

 private:
  Renderer render_;
  std::vector<Segment> timeline_;
  std::vector<std::int16_t> inbound_, outbound_, subscriber_;
  std::int64_t anchor_clock_ = 0, anchor_media_ = 0;
  double speed_ = 1;
  int next_script_ = 0;  // first script line not yet said

  std::int64_t say(std::int64_t at_ms, const Line& line, int script_index);
  void clear_from(std::int64_t from_ms);
  std::string label(const Segment& s) const;
};

}  // namespace qb::sim::phone
