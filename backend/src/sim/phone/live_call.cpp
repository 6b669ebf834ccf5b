/*
 * Keeps one simulated call as a sorted list of segments plus three sample buffers that share the
 * same call-time origin. Planning writes speech into the inbound and outbound buffers ahead of
 * time, reach later releases the segments as call time passes them, and the frame and recording
 * methods read the buffers by position. The third buffer holds what the subscriber really said, so
 * planning leaves it alone. Service-clock time becomes call time through a movable anchor and a
 * speed factor.
 */
#include "sim/phone/live_call.hpp"

#include <algorithm>
#include <cmath>

#include "sim/phone/audio_codec.hpp"

namespace qb::sim::phone {

namespace {

constexpr std::int64_t kGapMs = 450;  // pause between two lines

std::size_t sample_at(std::int64_t ms) {
  return static_cast<std::size_t>(std::max<std::int64_t>(0, ms) * kLineRate / 1000);
}

// Samples past the end of a track count as zero, and a zero sum keeps the prefilled silence byte,
// so a frame has full length even where there is no audio. Frame 3 starts at sample 480.
std::string frame_of(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>* b,
                     std::int64_t index) {
  std::string out(kFrameSamples, static_cast<char>(kMulawSilence));
  if (index < 0) return out;
  auto start = static_cast<std::size_t>(index) * kFrameSamples;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kFrameSamples); ++i) {
    int v = 0;
    if (start + i < a.size()) v += a[start + i];
    if (b && start + i < b->size()) v += (*b)[start + i];
    if (v != 0)
      out[i] =
          static_cast<char>(mulaw_encode(static_cast<std::int16_t>(std::clamp(v, -32768, 32767))));
  }
  return out;
}

}  // namespace

LiveCall::LiveCall(CallRecord r, AgentProfile a, Script s, Renderer render, std::int64_t clock_now,
                   double speed)
    : record(std::move(r)),
      agent(std::move(a)),
      script(std::move(s)),
      render_(std::move(render)),
      anchor_clock_(clock_now),
      speed_(speed > 0 ? speed : 1) {}

// Call time runs linearly from the last anchor: anchored at clock 10000 and call time 0 with speed
// 2, clock 13000 gives 6000.
std::int64_t LiveCall::media_at(std::int64_t clock_now) const {
  return anchor_media_ +
         static_cast<std::int64_t>(static_cast<double>(clock_now - anchor_clock_) * speed_);
}

// Call time must be read under the old anchor and speed before either changes, or it would jump at
// the switch.
void LiveCall::set_speed(std::int64_t clock_now, double speed) {
  anchor_media_ = media_at(clock_now);
  anchor_clock_ = clock_now;
  speed_ = speed > 0 ? speed : 1;
}

// Inverse of media_at; the speed is kept above zero, so the division holds. Both truncate, so a
// round trip can lose a millisecond: with anchors at 0 and speed 3, call time 1000 gives 333 and
// comes back as 999.
std::int64_t LiveCall::clock_at(std::int64_t media_ms) const {
  return anchor_clock_ +
         static_cast<std::int64_t>(static_cast<double>(media_ms - anchor_media_) / speed_);
}

// Without a renderer the line has no audio and ends where it starts. Appends without sorting,
// which replan does once its lines are in.
std::int64_t LiveCall::say(std::int64_t at_ms, const Line& line, int script_index) {
  Segment seg;
  seg.start_ms = at_ms;
  seg.who = line.who;
  seg.text = line.text;
  seg.effect = line.effect;
  seg.script_index = script_index;
  auto pcm = render_ ? render_(line.who, line.text) : std::vector<std::int16_t>{};
  seg.end_ms = at_ms + static_cast<std::int64_t>(pcm.size()) * 1000 / kLineRate;
  mix_into(line.who == Speaker::Caller ? inbound_ : outbound_, pcm, sample_at(at_ms));
  timeline_.push_back(std::move(seg));
  return timeline_.back().end_ms;
}

void LiveCall::plan_script(std::int64_t from_ms) { replan(from_ms, {}, true); }

// Cuts speech, tones and music alike, even in the middle of a line; to let the current line
// finish, pass the time from after_current.
void LiveCall::clear_from(std::int64_t from_ms) {
  auto cut = sample_at(from_ms);
  if (inbound_.size() > cut) inbound_.resize(cut);
  if (outbound_.size() > cut) outbound_.resize(cut);
}

void LiveCall::replan(std::int64_t from_ms, const std::vector<Line>& insert, bool keep_rest,
                      bool open_end) {
  int next_script = next_script_;
  // Keep sticky events, and drop what is unsaid; their audio goes with them.
  std::vector<Segment> kept;
  for (auto& s : timeline_)
    if (s.heard || s.sticky) kept.push_back(std::move(s));
  timeline_ = std::move(kept);
  clear_from(from_ms);
  std::int64_t at = from_ms;
  // A line at 2500 lasting 1500 ends at 4000, so the next starts at 4450. The same gap trails the
  // last line and delays the end of the call.
  for (const auto& line : insert) at = say(at, line, -1) + kGapMs;
  if (keep_rest) {
    for (int i = next_script; i < static_cast<int>(script.lines.size()); ++i) {
      if (agent_silent && script.lines[static_cast<std::size_t>(i)].who == Speaker::Agent) continue;
      at = say(at, script.lines[static_cast<std::size_t>(i)], i) + kGapMs;
    }
  }
  // add_event searches by start time and needs this order. Being stable, the sort leaves a kept
  // event ahead of a new line with the same start.
  std::stable_sort(timeline_.begin(), timeline_.end(),
                   [](const Segment& a, const Segment& b) { return a.start_ms < b.start_ms; });
  end_ms = open_end ? kNever : at;
}

void LiveCall::add_event(std::int64_t at_ms, std::string note, std::string effect) {
  Segment s;
  s.start_ms = s.end_ms = at_ms;
  s.text = std::move(note);
  s.note = true;
  s.effect = std::move(effect);
  s.sticky = true;
  auto pos = std::upper_bound(timeline_.begin(), timeline_.end(), at_ms,
                              [](std::int64_t t, const Segment& x) { return t < x.start_ms; });
  timeline_.insert(pos, std::move(s));
}

void LiveCall::add_tones(std::int64_t at_ms, const std::string& digits) {
  std::int64_t at = at_ms;
  for (char d : digits) {
    auto tone = dtmf_tone(d);
    mix_into(outbound_, tone, sample_at(at));
    at += 200;
  }
}

void LiveCall::add_music(std::int64_t from_ms, std::int64_t to_ms) {
  // A slow two-note figure, quiet enough to talk over.
  std::vector<std::int16_t> music(sample_at(to_ms) -
                                  std::min(sample_at(to_ms), sample_at(from_ms)));
  for (std::size_t i = 0; i < music.size(); ++i) {
    double t = static_cast<double>(i) / kLineRate;
    double f = (static_cast<int>(t * 2) % 2) ? 523.25 : 392.0;
    double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * t * 2);
    music[i] = static_cast<std::int16_t>(std::sin(2 * M_PI * f * t) * 2200 * envelope);
  }
  mix_into(inbound_, music, sample_at(from_ms));
}

std::int64_t LiveCall::after_current(std::int64_t media_ms) const {
  std::int64_t out = media_ms;
  for (const auto& s : timeline_)
    if (!s.note && s.start_ms <= media_ms && s.end_ms > media_ms) out = std::max(out, s.end_ms);
  return out;
}

std::vector<Segment> LiveCall::reach(std::int64_t media_ms) {
  std::vector<Segment> out;
  for (auto& s : timeline_) {
    if (s.heard || s.start_ms > media_ms) continue;
    s.heard = true;
    // Takes the highest index, so agent lines skipped while the agent was silent are not planned
    // again once a later line is heard.
    if (s.script_index >= 0) next_script_ = std::max(next_script_, s.script_index + 1);
    out.push_back(s);
  }
  return out;
}

std::string LiveCall::label(const Segment& s) const {
  if (s.who == Speaker::Agent) return agent.name.empty() ? "Assistant" : agent.name;
  return record.contact_name.empty() ? "Caller" : record.contact_name;
}

void LiveCall::transcribe(const Segment& s) {
  if (s.text.empty()) return;
  if (!record.transcript.empty()) record.transcript += "\n";
  record.transcript += s.note ? "[" + s.text + "]" : label(s) + ": " + s.text;
}

std::string LiveCall::inbound_frame(std::int64_t index) const {
  return frame_of(inbound_, nullptr, index);
}

std::string LiveCall::outbound_frame(std::int64_t index) const {
  return frame_of(outbound_, &subscriber_, index);
}

bool LiveCall::subscriber_audio(std::int64_t media_ms, const std::string& mulaw) {
  auto pcm = mulaw_decode(mulaw);
  mix_into(subscriber_, pcm, sample_at(media_ms));
  double energy = 0;
  for (auto v : pcm) energy += static_cast<double>(v) * v;
  double rms = pcm.empty() ? 0 : std::sqrt(energy / static_cast<double>(pcm.size()));
  return rms > 600;
}

std::string LiveCall::recording_wav(std::int64_t media_ms) const {
  auto length = sample_at(media_ms);
  std::vector<std::int16_t> mixed(length, 0);
  // Clamps after each track, so 30000 + 10000 - 10000 comes out as 22767. The length limit leaves
  // out lines rendered ahead but not yet reached.
  for (const auto* track : {&inbound_, &outbound_, &subscriber_}) {
    for (std::size_t i = 0; i < std::min(length, track->size()); ++i)
      mixed[i] = static_cast<std::int16_t>(std::clamp(mixed[i] + (*track)[i], -32768, 32767));
  }
  return wav_file(mixed, kLineRate);
}

}  // namespace qb::sim::phone
