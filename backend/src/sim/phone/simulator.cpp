/*
 * Runs the simulated calls: it turns an agent's stored settings and a script into spoken lines,
 * then moves each live call along its own call time. start_incoming and place_outgoing both enter
 * through begin; from then on step takes the segments that have fallen due, transcribes them,
 * passes them to apply for their effects and calls finish at end_ms. The timer thread, the call
 * controls and the network threads share calls_, tickets_, ended_at_ and speed_ under mutex_.
 * begin, step, live and control_locked do not lock it themselves, so their callers must hold it.
 * Ended calls stay in memory for a while, until advance removes them.
 */
#include "sim/phone/simulator.hpp"

#include <algorithm>

#include "domain/call_knowledge.hpp"
#include "sim/phone/audio_codec.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "voice/synthesizer.hpp"

namespace qb::sim::phone {

using nlohmann::json;

namespace {

constexpr std::int64_t kTicketLifetime = 30 * kSecond;
constexpr std::int64_t kKeepEnded = 60 * kSecond;  // an ended call stays for its listeners
// Serves twice: as the delay after which an idle-end event is planned, and as the silence that
// apply asks for when that event falls due. Both are in call time, unlike the two clock-time
// limits above.
constexpr std::int64_t kIdleEnd = 120 * kSecond;   // an agent-less call ends after this
constexpr std::int64_t kHoldLimit = 10 * kMinute;  // a caller on hold gives up after this

// A missing key, a value of another type and a non-object all give "", so callers need only one
// test for emptiness before keeping a default.
std::string text_member(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a real JSON boolean counts: the string "false" gives the fallback, not false.
bool bool_member(const json& object, const char* name, bool fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Cuts after the first end mark, so "We open at nine! Call us." gives "We open at nine!". Longer
// text is cut to 200 bytes and may gain a full stop, which makes 201 at most. Blank text stays
// empty, and profile relies on that to move on to the next memory.
std::string first_sentence(const std::string& text) {
  auto t = text::trim(text);
  auto end = t.find_first_of(".!?\n");
  if (end != std::string::npos) t = t.substr(0, end + 1);
  if (t.size() > 200) t = t.substr(0, 200);
  if (!t.empty() && t.back() != '.' && t.back() != '!' && t.back() != '?') t += '.';
  return t;
}

// Used in turn through call.reactions % 3 in step, so the divisor there must change with the
// length of this array.
const char* kReactions[] = {
    "Oh, hello! Is that someone from the team?",
    "Okay, that's really helpful, thank you.",
    "Great, I appreciate you jumping on the call.",
};

// Accepts 1 to 32 keys: "12#" passes, while "1 2" fails on its space.
bool valid_digits(const std::string& digits) {
  return !digits.empty() && digits.size() <= 32 &&
         digits.find_first_not_of("0123456789*#") == std::string::npos;
}

}  // namespace

// The store, the documents and the clock are kept as references, so they must outlive the
// simulator. No thread runs until start is called.
PhoneSim::PhoneSim(store::Store& store, data::DocumentStore& documents, const Clock& clock,
                   std::uint64_t seed)
    : store_(store), documents_(documents), clock_(clock), seed_(seed) {}

// The timer thread uses `this`, so it has to be joined before any member is destroyed.
PhoneSim::~PhoneSim() { stop(); }

// Must run before any call begins, because it ends every unfinished call in the store. Outgoing
// requests still marked 'calling' have no live call left to complete them, so they fail in the
// same write.
void PhoneSim::recover() {
  auto now = clock_.now_ms();
  int ended = store_.write([&](store::Database& db) {
    int n = end_unfinished_calls(db, now);
    db.prepare("UPDATE outgoing_calls SET status = 'failed' WHERE status = 'calling'").run();
    return n;
  });
  if (ended > 0)
    log::info("ended " + std::to_string(ended) + " calls that were live when the service stopped");
}

void PhoneSim::start(std::chrono::milliseconds tick) {
  tick_ = tick;
  if (tick_.count() <= 0 || thread_.joinable()) return;
  timer_ = std::make_unique<boost::asio::steady_timer>(io_);
  // The first wait is queued before the thread starts, because io_.run() returns at once when it
  // has no work.
  schedule();
  thread_ = std::thread([this] { io_.run(); });
}

// Arms a one-shot timer that arms itself again only after advance returns. Ticks therefore never
// overlap, and a slow one just delays the next.
void PhoneSim::schedule() {
  timer_->expires_after(tick_);
  timer_->async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    // A standard exception that left this handler would come out of io_.run() and end the process.
    // Logging it here lets the next tick be planned as usual.
    try {
      advance();
    } catch (const std::exception& e) {
      log::error(std::string("phone simulator: ") + e.what());
    }
    schedule();
  });
}

// Waits for an advance in progress to finish, so the caller must not hold mutex_ or be the timer
// thread itself. A second call finds nothing to join and returns.
void PhoneSim::stop() {
  if (!thread_.joinable()) return;
  io_.stop();
  thread_.join();
}

double PhoneSim::speed() const {
  std::lock_guard lock(mutex_);
  return speed_;
}

// All live calls change speed at the same clock moment; calls begun later get speed_ from begin.
void PhoneSim::set_speed(double speed) {
  std::lock_guard lock(mutex_);
  auto now = clock_.now_ms();
  speed_ = speed;
  for (auto& [id, call] : calls_) call->set_speed(now, speed);
}

// Takes each setting only when it has the expected type, and otherwise leaves the default from
// AgentProfile. Throws a 404 PhoneError when the agent is not in the workspace.
AgentProfile PhoneSim::profile(const std::string& user_id, const std::string& agent_id) {
  auto workspace = documents_.read(user_id, "workspace").value;
  // Points into `workspace`, which must stay alive and unchanged while the fields are read.
  const json* found = nullptr;
  if (workspace.is_object() && workspace.contains("agents") && workspace["agents"].is_array()) {
    for (const auto& a : workspace["agents"])
      if (text_member(a, "id") == agent_id) found = &a;
  }
  if (!found) throw PhoneError{404, "NOT_FOUND", "This agent no longer exists."};
  AgentProfile p;
  p.id = agent_id;
  p.name = text_member(*found, "name");
  p.instructions = text_member(*found, "instructions");
  // A voice without a known style, or below a speed without a rate, leaves the preset default in
  // place, so renderer gets values it can use.
  if (auto v = text_member(*found, "voice"); voice::voice_style(v)) p.voice = v;
  if (auto s = text_member(*found, "speed"); voice::words_per_minute(s) > 0) p.speed = s;
  // A missing phone section becomes an empty object, so everything read from it falls back to its
  // default.
  const json phone = found->value("phone", json::object());
  p.business_number = text_member(phone, "businessNumber");
  p.handoff_number = text_member(phone, "handoffNumber");
  if (auto tz = text_member(phone, "timezone"); !tz.empty()) p.timezone = tz;
  p.record_calls = bool_member(phone, "recordCalls", true);
  p.block_spam = bool_member(phone, "blockSpam", true);
  p.calendar_booking = bool_member(phone, "calendarBooking", false);
  p.calendar_access = bool_member(phone, "calendarAccess", false);
  if (auto c = text_member(phone, "calendarId"); !c.empty()) p.calendar_id = c;
  // 45 is taken, while 45.5 or the string "45" leaves the default of 30.
  if (phone.contains("appointmentMinutes") && phone["appointmentMinutes"].is_number_integer())
    p.appointment_minutes = phone["appointmentMinutes"].get<int>();
  if (auto m = text_member(phone, "makingCalls"); !m.empty()) p.making_calls = m;
  auto memories = documents_.read(user_id, "memories").value;
  if (memories.is_array()) {
    for (const auto& m : memories) {
      // The first shared text memory of this agent that yields a sentence wins; blank ones are
      // passed over.
      if (text_member(m, "agentId") != agent_id || text_member(m, "kind") != "Text") continue;
      if (!domain::shared_on_calls(m, phone)) continue;
      p.knowledge = first_sentence(text_member(m, "content"));
      if (!p.knowledge.empty()) break;
    }
  }
  return p;
}

// Returns the samples of one line at kLineRate, from the cache when the same line was spoken
// before. Blank text gives no samples. It never takes mutex_, so it can run with or without that
// lock held.
std::vector<std::int16_t> PhoneSim::speak(const std::string& voice, int pitch, int range, int wpm,
                                          const std::string& text) {
  if (text::trim(text).empty()) return {};
  auto key = voice + "|" + std::to_string(pitch) + "|" + std::to_string(wpm) + "|" + text;
  {
    // Held only for the lookup, not during synthesis. Two threads may therefore render the same
    // line at once, and the later one simply stores it again.
    std::lock_guard lock(cache_mutex_);
    if (auto it = voice_cache_.find(key); it != voice_cache_.end()) return it->second;
  }
  voice::VoiceStyle style{voice.c_str(), pitch, range};
  std::vector<std::int16_t> line;
  if (auto wav = voice::synthesize_wav(text, style, wpm)) {
    if (auto pcm = parse_wav(*wav)) line = resample(pcm->samples, pcm->rate, kLineRate);
  }
  if (line.empty()) {
    // Without the speech engine the line still takes its time on the call, in silence.
    auto words = std::count(text.begin(), text.end(), ' ') + 1;
    // Ten words at 170 words a minute give 600 / 170, about 3.5 seconds of zeros. The floor of 100
    // also keeps a zero rate from dividing by zero.
    line.assign(static_cast<std::size_t>(words * 60 * kLineRate / std::max(wpm, 100)), 0);
  }
  // Lowers the level to three quarters, 20000 becoming 15000. The product is computed as int, so
  // it cannot overflow 16 bits, and the cache holds the lowered samples, so a hit is not lowered
  // again.
  for (auto& s : line) s = static_cast<std::int16_t>(s * 3 / 4);
  std::lock_guard lock(cache_mutex_);
  // Bounds memory by dropping the whole cache once it holds more than 600 lines. Callers have
  // their own copies, so nothing they hold is lost.
  if (voice_cache_.size() > 600) voice_cache_.clear();
  voice_cache_[key] = line;
  return line;
}

// Builds the function that speaks for both parties. It captures voices and rates by value, so it
// outlives the agent and script passed in, but it also captures `this` and must not outlive the
// simulator.
Renderer PhoneSim::renderer(const AgentProfile& agent, const Script& script) {
  const auto* style = voice::voice_style(agent.voice);
  std::string agent_voice = style ? style->espeak_voice : "en-us+f2";
  int agent_pitch = style ? style->pitch : 60, agent_range = style ? style->range : 50;
  int agent_wpm = voice::words_per_minute(agent.speed);
  std::string caller_voice = script.caller_voice.empty() ? "en-us+m3" : script.caller_voice;
  // Keeps the two parties apart by ear: an agent on "en-us+m3" gets a caller on "en-gb-x-rp+f1",
  // and any other clash moves the caller to "en-us+m3".
  if (caller_voice == agent_voice)
    caller_voice = agent_voice == "en-us+m3" ? "en-gb-x-rp+f1" : "en-us+m3";
  int caller_pitch = script.caller_pitch;
  return [=, this](Speaker who, const std::string& text) {
    if (who == Speaker::Agent) return speak(agent_voice, agent_pitch, agent_range, agent_wpm, text);
    return speak(caller_voice, caller_pitch, 50, 170, text);
  };
}

// Stores and registers a new call that is still connecting. The caller must set answer_ms and plan
// the script before it releases mutex_, so that no step sees a half-prepared call.
LiveCall& PhoneSim::begin(CallRecord record, AgentProfile agent, Script script) {
  auto now = clock_.now_ms();
  record.id = crypto::hex_encode(crypto::random_bytes(16));
  record.started_at = now;
  record.status = "connecting";
  record.agent_name = agent.name;
  record.timezone = agent.timezone;
  record.scenario = script.scenario;
  // The script fills in the contact name and number only where the record has none.
  if (record.contact_name.empty()) record.contact_name = script.contact_name;
  if (record.external_number.empty()) record.external_number = script.external_number;
  // The row is written first, so a failed write throws before a live call without a row can exist.
  store_.write([&](store::Database& db) { insert_call(db, record); });
  // Has to be built before the agent and the script are moved into the call.
  auto render = renderer(agent, script);
  auto call = std::make_unique<LiveCall>(std::move(record), std::move(agent), std::move(script),
                                         std::move(render), now, speed_);
  // The call lives on the heap, so this reference survives the move of its pointer into calls_ and
  // stays valid until advance erases the entry.
  auto& ref = *call;
  calls_[ref.record.id] = std::move(call);
  return ref;
}

std::string PhoneSim::start_incoming(const std::string& user_id, const std::string& agent_id,
                                     const std::string& scenario, bool urgent) {
  if (!is_scenario(scenario))
    throw PhoneError{400, "INVALID_SCENARIO", "There is no such call scenario."};
  auto agent = profile(user_id, agent_id);
  // The number of stored calls goes into the seed below, so playing a scenario again can differ,
  // while the same history gives the same call.
  auto count = store_.read([&](store::Database& db) {
    auto st = db.prepare("SELECT COUNT(*) FROM calls WHERE user_id = ?1 AND agent_id = ?2");
    st.bind_all(user_id, agent_id);
    st.step();
    return st.integer(0);
  });
  auto seed = seed_ ^ seed_of(agent_id + "|" + scenario + "|" + std::to_string(count));
  auto script = incoming_script(scenario, agent, seed, urgent);
  // Speak the script before taking the lock, so that running calls do not wait for it.
  auto warm = renderer(agent, script);
  for (const auto& line : script.lines) warm(line.who, line.text);
  std::lock_guard lock(mutex_);
  CallRecord record;
  record.user_id = user_id;
  record.agent_id = agent_id;
  record.direction = "incoming";
  auto& call = begin(std::move(record), std::move(agent), std::move(script));
  // The call rings for two seconds of call time, and the script is planned from the moment of the
  // answer.
  call.answer_ms = 2000;
  call.plan_script(call.answer_ms);
  return call.record.id;
}

// Takes no lock, although begin needs mutex_ held. The seed has no call count, so the same agent,
// number and purpose give the same conversation.
std::string PhoneSim::place_outgoing(const std::string& user_id, const AgentProfile& agent,
                                     const std::string& to, const std::string& name,
                                     const std::string& purpose) {
  auto seed = seed_ ^ seed_of(agent.id + "|" + to + "|" + purpose);
  auto script = outgoing_script(agent, to, name, purpose, seed);
  CallRecord record;
  record.user_id = user_id;
  record.agent_id = agent.id;
  record.direction = "outgoing";
  auto& call = begin(std::move(record), agent, std::move(script));
  call.answer_ms = 4000;
  call.plan_script(call.answer_ms);
  return call.record.id;
}

// Steps the live calls first, then polls for new work, then clears out old calls and tickets, all
// under one lock.
void PhoneSim::advance() {
  std::lock_guard lock(mutex_);
  auto now = clock_.now_ms();
  for (auto& [id, call] : calls_) {
    if (call->ended) continue;
    try {
      step(*call, now);
    } catch (const store::DatabaseError& e) {
      // Its account is gone (or the disk is): the call cannot go on.
      log::warn(std::string("a call was dropped: ") + e.what());
      // finish may not have run for this call, so it is marked here. Without the ended_at_ entry
      // it would never be removed from calls_.
      call->ended = true;
      ended_at_[id] = now;
    }
  }
  // Queued requests and task groups are looked up a few times a second.
  if (now - last_poll_ >= 250 || now < last_poll_) {
    // Set before the work, so a poll that throws is tried again after 250 ms and not on the very
    // next tick. The second test above covers a clock that moved back, which would otherwise stop
    // polling until it caught up.
    last_poll_ = now;
    poll_requests(now);
    run_groups(now);
  }
  for (auto it = ended_at_.begin(); it != ended_at_.end();) {
    // Until then frames can still tell a listener that the call ended, instead of finding no call.
    if (now - it->second > kKeepEnded) {
      calls_.erase(it->first);
      it = ended_at_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    // Clears tickets nobody redeemed. A ticket is still good at the exact moment it expires, as in
    // redeem.
    if (it->second.expires < now)
      it = tickets_.erase(it);
    else
      ++it;
  }
}

// Brings one call up to `now`: the answer, a reaction to the subscriber, the segments due, and
// then either the end or a save. It may finish the call, so callers must check `ended` before they
// go on.
void PhoneSim::step(LiveCall& call, std::int64_t now) {
  auto media = call.media_at(now);
  bool changed = false;
  if (!call.connected && call.answer_ms < kNever && media >= call.answer_ms) {
    call.connected = true;
    call.record.status = "in-progress";
    // Worked back from the planned answer, so a late tick does not shift the connection time.
    call.record.connected_at = call.clock_at(call.answer_ms);
    call.record.transcript =
        "[A simulated call on this computer: the other party is a local test voice.]";
    changed = true;
  }
  // The caller answers the subscriber once they stop speaking.
  if (call.subscriber_joined && call.voiced_ms >= 300 && media - call.last_voice_ms >= 500) {
    // Speech counts after 300 ms of voice, which is 15 frames of 20 ms, followed by 500 ms without
    // any. Resetting the count makes the next reaction wait for new speech.
    call.voiced_ms = 0;
    auto reaction = kReactions[call.reactions % 3];
    ++call.reactions;
    auto from = call.after_current(media) + 200;
    call.add_event(media, "The subscriber spoke on the call.", "");
    // True while the agent is still there to carry on the conversation. Otherwise an idle-end is
    // planned, so that a subscriber who falls silent does not leave the call open.
    bool rest = !call.agent_silent && !call.on_hold;
    call.replan(from, {{Speaker::Caller, reaction}}, rest, !rest);
    if (!rest) call.add_event(from + kIdleEnd, "", "idle-end");
  }
  // Capped at end_ms so that nothing planned after the end gets into the transcript.
  for (const auto& seg : call.reach(std::min(media, call.end_ms))) {
    call.transcribe(seg);
    apply(call, seg, media);
    changed = true;
    // If an effect finished the call, going on would finish it a second time.
    if (call.ended) return;
  }
  // Read again after the loop, because a hangup effect may just have lowered end_ms.
  if (media >= call.end_ms) return finish(call, now);
  // Progress is stored every second, so a call cut off by a crash ends where it was.
  if (changed || (call.connected && now - call.saved_at >= kSecond)) save(call);
}

// Carries out what a reached segment asks for. Plain lines have no effect, and names not handled
// here go to task_effect.
void PhoneSim::apply(LiveCall& call, const Segment& seg, std::int64_t media) {
  if (seg.effect.empty()) return;
  if (seg.effect == "alert") {
    call.record.urgent = true;
    call.record.alert_reason = call.script.alert_reason;
  } else if (seg.effect == "hangup") {
    // Uses the planned start of the segment, not `media`, so a late tick does not lengthen the
    // call. The minimum means that it can only bring the end forward.
    call.end_ms = std::min(call.end_ms, seg.start_ms);
  } else if (seg.effect == "idle-end" || seg.effect == "hold-timeout") {
    // Only when nothing happened since it was planned: the subscriber was silent, or the call
    // is still on hold.
    bool quiet = call.last_voice_ms < 0 || seg.start_ms - call.last_voice_ms >= kIdleEnd;
    // Judged when the event falls due. If the subscriber last spoke at 100 s and an idle-end
    // arrives at 150 s, only 50 s were quiet and the call goes on. A hold-timeout is ignored once
    // the call has been resumed.
    bool applies = seg.effect == "idle-end" ? quiet && !call.on_hold : call.on_hold;
    if (applies) {
      Segment note;
      note.start_ms = seg.start_ms;
      note.text =
          seg.effect == "idle-end" ? "The caller hung up." : "The caller hung up while on hold.";
      note.note = true;
      call.transcribe(note);
      call.end_ms = std::min(call.end_ms, seg.start_ms);
    }
  } else if (seg.effect == "handoff") {
    // From here on control refuses both join and take-over.
    call.agent_silent = true;
    auto from = call.after_current(media);
    call.replan(from,
                {{Speaker::Agent, "I'm connecting you with a member of the team now."},
                 {Speaker::Caller, "Thank you, hello?"}},
                false, true);
    call.add_event(from + kIdleEnd, "", "idle-end");
  } else {
    task_effect(call, seg, media);
  }
}

void PhoneSim::save(LiveCall& call) {
  call.saved_at = clock_.now_ms();
  // Whole seconds, as the division is done on integers: answered at 2000 ms and now at 9700 ms
  // gives 7. An ended call keeps the figure set by finish.
  if (call.connected && !call.ended)
    call.record.connected_seconds = static_cast<double>(
        std::max<std::int64_t>(0, call.media_at(clock_.now_ms()) - call.answer_ms) / 1000);
  store_.write([&](store::Database& db) {
    update_call(db, call.record);
    // The status test in the query keeps a late save from reopening an item that has already moved
    // on.
    if (!call.record.task_item_id.empty()) {
      db.prepare(
            "UPDATE task_items SET status = ?2 WHERE id = ?1 AND status IN ('calling', "
            "'waiting-hold')")
          .bind_all(call.record.task_item_id,
                    call.record.hold_state == "on-hold" ? "waiting-hold" : "calling")
          .run();
    }
  });
}

// Closes a call once: it settles the record, stores it with its recording, and then passes a task
// call to task_call_ended or a connected ordinary call to leave_follow_up.
void PhoneSim::finish(LiveCall& call, std::int64_t now) {
  // A call due to end at 30000 ms but stepped at 30180 ms ends at 30000; one hung up early ends
  // where it is now.
  auto end_media = std::min(call.end_ms, call.media_at(now));
  // Set before the store is touched, so a failed write cannot leave the call running.
  call.ended = true;
  auto& r = call.record;
  r.ended_at = std::min(now, call.clock_at(end_media));
  r.hold_state.clear();
  if (call.connected) {
    r.status = call.end_status;
    r.connected_seconds = static_cast<double>((end_media - call.answer_ms) / 1000);
    if (r.summary.empty()) r.summary = call.script.summary;
  } else {
    // "completed" makes no sense for a call nobody answered, so it becomes "no-answer"; any other
    // end status is kept.
    r.status = call.end_status == "completed" ? "no-answer" : call.end_status;
    if (r.summary.empty()) r.summary = "Nobody answered the call.";
  }
  std::string wav;
  if (call.connected && call.agent.record_calls) {
    wav = call.recording_wav(end_media);
    r.has_recording = true;
  }
  // Also recorded ahead of the write, so the call is cleared from memory even if storing it fails.
  ended_at_[r.id] = now;
  try {
    store_.write([&](store::Database& db) {
      update_call(db, r);
      if (!wav.empty()) store_recording(db, r.seq, wav);
      db.prepare("UPDATE outgoing_calls SET status = ?2 WHERE call_id = ?1")
          .bind_all(r.id, call.connected ? "completed" : "failed")
          .run();
    });
    // A task call is reported even when nobody answered; a follow-up needs a connected call.
    if (!r.task_item_id.empty())
      task_call_ended(call, now);
    else if (call.connected)
      leave_follow_up(call, now);
  } catch (const store::DatabaseError& e) {
    // The account was deleted during the call: nothing is left to update.
    log::warn(std::string("a finished call could not be stored: ") + e.what());
  }
}

// Another account's call looks the same as an unknown one. The result may already have ended, and
// the pointer is good only while mutex_ is held.
LiveCall* PhoneSim::live(const std::string& user_id, const std::string& call_id) {
  auto it = calls_.find(call_id);
  if (it == calls_.end() || it->second->record.user_id != user_id) return nullptr;
  return it->second.get();
}

ControlResult PhoneSim::control(const std::string& user_id, const std::string& call_id,
                                const std::string& action, const std::string& digits) {
  static const std::vector<std::string> kActions = {"join",   "take-over", "hold",
                                                    "resume", "send-dtmf", "hang-up"};
  if (std::find(kActions.begin(), kActions.end(), action) == kActions.end())
    throw PhoneError{400, "INVALID_ACTION", "This call control does not exist."};
  std::lock_guard lock(mutex_);
  auto* call = live(user_id, call_id);
  if (!call) {
    // A call missing from memory may still be in the store: that gives a polite refusal, while an
    // unknown one gives a 404.
    bool known = store_.read(
        [&](store::Database& db) { return find_call(db, user_id, call_id).has_value(); });
    if (!known) throw PhoneError{404, "NOT_FOUND", "This call does not exist."};
    return {false, "unavailable", "This call has already ended."};
  }
  // Catches up first, so the control acts on the present state of the call. This step may end it,
  // which control_locked checks before anything else.
  step(*call, clock_.now_ms());
  return control_locked(*call, action, digits);
}

// The order of the checks matters: hang-up works while the call still rings, the keypad, hold and
// resume also work after a takeover, and only take-over and join need the agent still speaking.
ControlResult PhoneSim::control_locked(LiveCall& call, const std::string& action,
                                       const std::string& digits) {
  if (call.ended) return {false, "unavailable", "This call has already ended."};
  auto now = clock_.now_ms();
  auto media = call.media_at(now);
  if (action == "hang-up") {
    call.add_event(media, "The subscriber hung up the call.", "");
    // Transcribed without apply, so effects that fall due at this moment no longer act on a call
    // that is ending.
    for (const auto& seg : call.reach(media)) call.transcribe(seg);
    call.end_ms = media;
    finish(call, now);
    return {true, "ended", "The call was ended."};
  }
  if (!call.connected) return {false, "unavailable", "The call is not connected yet."};
  if (action == "send-dtmf") {
    if (!valid_digits(digits))
      return {false, "unavailable", "Keypad digits must be 0 to 9, * or #."};
    call.add_tones(media, digits);
    call.record.dtmf_history.push_back(digits);
    call.add_event(media, "Pressed " + digits + " on the keypad.", "");
    step(call, now);
    return {true, "sent", "Pressed " + digits + "."};
  }
  if (action == "hold") {
    // The two flags differ: on_hold is set by the subscriber here, while hold_state can also be
    // "on-hold" without it, when the other side holds the call.
    if (call.on_hold || call.record.hold_state == "on-hold")
      return {false, "unavailable", "The assistant is already waiting on hold."};
    call.on_hold = true;
    call.record.hold_state = "on-hold";
    auto from = call.after_current(media);
    call.add_event(media, "The subscriber put the assistant on hold.", "");
    call.replan(from, {{Speaker::Agent, "Could you hold for a moment, please?"}}, false, true);
    call.add_event(from + kHoldLimit, "", "hold-timeout");
    step(call, now);
    // step saves only when something changed or a second has passed, so the new hold state is
    // stored explicitly.
    save(call);
    return {true, "on-hold", "The assistant is waiting on hold."};
  }
  if (action == "resume") {
    if (!call.on_hold) {
      if (call.record.hold_state == "on-hold")
        return {false, "unavailable", "The other side still has the call on hold."};
      return {false, "unavailable", "The assistant is not on hold."};
    }
    call.on_hold = false;
    call.record.hold_state.clear();
    auto from = call.after_current(media);
    call.add_event(media, "The assistant resumed the call.", "");
    bool rest = !call.agent_silent;
    // After a takeover the agent must stay quiet, so its line is empty and speak returns no
    // samples for it.
    call.replan(from, {{Speaker::Agent, rest ? "Thank you for holding." : ""}}, rest, !rest);
    step(call, now);
    save(call);
    return {true, "resumed", "The assistant is back on the call."};
  }
  if (call.agent_silent) return {false, "unavailable", "Someone has already taken over this call."};
  if (action == "take-over") {
    call.agent_silent = true;
    // Leaving hold also makes a pending hold-timeout pass without effect.
    call.on_hold = false;
    call.record.hold_state.clear();
    auto from = call.after_current(media);
    call.add_event(media, "The subscriber took over the call from the assistant.", "");
    call.replan(from, {{Speaker::Agent, "A member of the team is taking over the call now."}},
                false, true);
    call.add_event(from + kIdleEnd, "", "idle-end");
    step(call, now);
    save(call);
    return {true, "taken-over", "You took over the call. Join it in the app to speak."};
  }
  // join through the human handoff number
  if (call.agent.handoff_number.empty())
    return {false, "unavailable",
            "Add a human handoff number to this agent's phone settings first."};
  // Blocks a second join while the first is under way or done, since the number stays on the
  // record.
  if (!call.record.handoff_number.empty())
    return {false, "unavailable", "The human handoff number is already being called."};
  call.record.handoff_number = call.agent.handoff_number;
  call.add_event(media, "Calling the human handoff number " + call.agent.handoff_number + ".", "");
  // The agent keeps talking for six more seconds of call time, until apply reaches this event and
  // silences it.
  call.add_event(media + 6000,
                 "The handoff number answered and pressed 1: a team member joined the call.",
                 "handoff");
  step(call, now);
  save(call);
  return {true, "dialing", "Calling the human handoff number. Answer and press 1 to connect."};
}

std::string PhoneSim::issue_ticket(const std::string& user_id, const std::string& call_id,
                                   bool join) {
  std::lock_guard lock(mutex_);
  auto* call = live(user_id, call_id);
  if (!call) {
    bool known = store_.read(
        [&](store::Database& db) { return find_call(db, user_id, call_id).has_value(); });
    if (!known) throw PhoneError{404, "NOT_FOUND", "This call does not exist."};
  }
  if (!call || call->ended) throw PhoneError{409, "CALL_ENDED", "This call has already ended."};
  auto ticket = crypto::random_token(24);
  tickets_[ticket] = {{user_id, call_id, join}, clock_.now_ms() + kTicketLifetime};
  // Set when the ticket is issued, not when it is redeemed; step reacts to the subscriber's voice
  // only with this flag.
  if (join) call->subscriber_joined = true;
  return ticket;
}

// Every refusal gives the same empty result, so the caller cannot tell an expired ticket from an
// unknown one.
std::optional<Listener> PhoneSim::redeem(const std::string& ticket, const std::string& call_id) {
  std::lock_guard lock(mutex_);
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  auto t = it->second;
  tickets_.erase(it);  // spent whatever happens next
  if (t.expires < clock_.now_ms() || t.listener.call_id != call_id) return std::nullopt;
  // Checked again because the call may have ended since the ticket was issued.
  auto c = calls_.find(call_id);
  if (c == calls_.end() || c->second->ended) return std::nullopt;
  return t.listener;
}

std::optional<Frames> PhoneSim::frames(const std::string& call_id, std::int64_t index) {
  // Called on the network threads: never wait there while the simulator is busy (speaking a
  // re-planned call, say); the socket asks again a moment later.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    Frames busy;
    busy.busy = true;
    return busy;
  }
  auto it = calls_.find(call_id);
  if (it == calls_.end()) return std::nullopt;
  auto& call = *it->second;
  Frames f;
  // Each frame covers 20 ms, so 1010 ms of call time is frame 50.
  f.now_frame = call.media_at(clock_.now_ms()) / 20;
  f.ended = call.ended;
  if (!f.ended) {
    f.inbound = call.inbound_frame(index);
    f.outbound = call.outbound_frame(index);
  }
  return f;
}

void PhoneSim::subscriber_audio(const std::string& call_id, const std::string& mulaw) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // 20 ms of the subscriber lost rather than a stalled thread
  auto it = calls_.find(call_id);
  if (it == calls_.end() || it->second->ended) return;
  auto& call = *it->second;
  auto media = call.media_at(clock_.now_ms());
  if (call.subscriber_audio(media, mulaw)) {
    // One accepted frame adds 20 ms towards the 300 ms that step waits for, and the time noted
    // below restarts the wait for a pause.
    call.voiced_ms += 20;
    call.last_voice_ms = media;
  }
}

// Fills the gap since the last save. Records of ended, unconnected or unknown calls are left as
// stored.
void PhoneSim::refresh(CallRecord& record) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(record.id);
  if (it == calls_.end() || it->second->ended || !it->second->connected) return;
  const auto& call = *it->second;
  record.connected_seconds =
      static_cast<double>((call.media_at(clock_.now_ms()) - call.answer_ms) / 1000);
}

}  // namespace qb::sim::phone
