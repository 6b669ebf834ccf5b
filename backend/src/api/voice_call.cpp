// /app/call: a voice conversation with an agent (in-app, or a simulated phone call).
//
//   POST /app/call {action, agentId, ...}
//     "simulation-status"                  -> {hasKnowledge}
//     "connect" [simulation]               -> {ticket, backgroundAudio, typingSounds, transport}
//     "reply" events, messages [simulation] -> text/event-stream of {type: "text", text},
//                                             {type: "tool" | "tool-end", name}, {type: "end"}
//     "speak" text (1 to 1500 characters)  -> audio/wav in the agent's voice and speed
//     "background" track                   -> audio/wav, a background loop
//     "typing"                             -> audio/wav, a typing loop
//
// `simulation` is {direction: "inbound"} or {direction: "outbound", purpose}. The web view of
// the desktop client has no WebRTC, so connect always chooses the turn-based transport: the
// client streams its microphone to /api/call-listen with the ticket and asks for each reply.

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "domain/voices.hpp"
#include "http/errors.hpp"
#include "sim/assistant/call_talk.hpp"
#include "voice/call_sounds.hpp"
#include "voice/managed_call_script.hpp"
#include "voice/paced_stream.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;
namespace talk = sim::assistant;

namespace {

constexpr const char* kTransport = "turn-based";
// These limits are inclusive: 1500 characters are spoken and 1501 are refused. The error messages
// below spell out 1500, 40 and 2000 as text, so a changed constant needs its message changed too.
constexpr std::size_t kMaxSpoken = 1500;
constexpr std::size_t kMaxTurns = 40;
constexpr std::size_t kMaxTurnText = 20000;
constexpr std::size_t kMaxPurpose = 2000;
// Forty turns of 20000 one-byte characters come to 800000 bytes, which leaves room for the JSON
// around them within 1048576. Text with longer encodings can reach this limit before it reaches
// the per-turn one.
constexpr http::RouteOptions kCallBody{.max_body = 1024 * 1024, .session = true};

// Both fields stay empty for an in-app call, and purpose is filled only for an outbound one. Code
// that needs to know whether a call is simulated tests direction for emptiness.
struct Simulation {
  std::string direction;  // "" for an in-app call
  std::string purpose;
};

// The search covers only the given user's workspace, so another user's agent id gets the same 404
// as a deleted one. The document is read anew on each call, and the agent is returned as a copy
// that later edits do not change.
json find_agent(const Services& s, const std::string& user_id, const std::string& agent_id) {
  auto workspace = s.documents.read(user_id, "workspace").value;
  // A workspace that is empty or has no agents array ends in the 404 below and not in a JSON type
  // error.
  if (workspace.is_object() && workspace.contains("agents") && workspace["agents"].is_array()) {
    for (const auto& a : workspace["agents"])
      if (a.is_object() && a.value("id", "") == agent_id) return a;
  }
  throw http::HttpError(404, "AGENT_NOT_FOUND", "This agent no longer exists.");
}

// A missing or null "simulation" means an in-app call. Any other value must be an object with a
// known direction, so a misspelt direction is refused and never treated as in-app.
Simulation simulation_of(const json& body) {
  auto it = body.find("simulation");
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_object()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The field \"simulation\" must be an object.");
  }
  Simulation sim;
  sim.direction = http::string_field(*it, "direction");
  if (sim.direction != "inbound" && sim.direction != "outbound") {
    throw http::HttpError(400, "VALIDATION_ERROR",
                          "A simulated call is either inbound or outbound.");
  }
  if (sim.direction == "outbound") {
    // Trimming comes before the length check, so a purpose of blanks counts as empty. An inbound
    // request may carry a purpose, but it is ignored.
    sim.purpose = domain::trim_text(http::string_field(*it, "purpose"));
    if (sim.purpose.empty() || domain::text_length(sim.purpose) > kMaxPurpose) {
      throw http::HttpError(400, "VALIDATION_ERROR",
                            "Say what the call is for, in at most 2000 characters.");
    }
  }
  return sim;
}

// The list must be present, but it may be empty, as it is before anyone has spoken. Forty turns
// pass and 41 are refused as a whole; nothing is cut off silently.
std::vector<talk::CallTurn> turns_of(const json& body) {
  auto it = body.find("messages");
  if (it == body.end() || !it->is_array() || it->size() > kMaxTurns) {
    throw http::HttpError(400, "VALIDATION_ERROR",
                          "The field \"messages\" must list at most 40 turns.");
  }
  std::vector<talk::CallTurn> turns;
  for (const auto& m : *it) {
    if (!m.is_object()) {
      throw http::HttpError(400, "VALIDATION_ERROR", "Each turn must be an object.");
    }
    talk::CallTurn t{http::string_field(m, "role"), http::string_field(m, "content")};
    // Only the two conversation roles are let through, so a client cannot add a turn under some
    // other role. Empty content is accepted.
    if ((t.role != "user" && t.role != "assistant") ||
        domain::text_length(t.content) > kMaxTurnText) {
      throw http::HttpError(400, "VALIDATION_ERROR",
                            "Each turn needs the role user or assistant and its text.");
    }
    turns.push_back(std::move(t));
  }
  return turns;
}

// The confirmed facts of the agent; in a simulation only those callers may hear.
std::vector<talk::KnownFact> learned_facts(const Services& s, const std::string& user_id,
                                           const std::string& agent_id, bool simulation) {
  std::vector<talk::KnownFact> out;
  for (const auto& f : s.facts.confirmed(user_id, agent_id)) {
    // An in-app call keeps every confirmed fact, because there the agent talks with its own user.
    if (simulation && f.share_with_calls == false) continue;
    out.push_back({f.subject, f.content});
  }
  return out;
}

// Both sources are queried as for a simulated call, so an agent whose only knowledge is facts
// withheld from callers reports false. The facts are read only when the memories yield nothing.
bool has_call_knowledge(const Services& s, const std::string& user_id,
                        const std::string& agent_id) {
  auto memories = s.documents.read(user_id, "memories").value;
  if (!talk::call_knowledge(memories, agent_id, true).empty()) return true;
  return !learned_facts(s, user_id, agent_id, true).empty();
}

// This is the framing of server-sent events: the blank line ends one event. dump() writes a single
// line and escapes line breaks inside strings, so a payload cannot end its event early. The end
// event becomes `data: {"type":"end"}` and an empty line.
std::string event_data(const json& payload) { return "data: " + payload.dump() + "\n\n"; }

// The body and the agent are checked before the reply is worked out, so a bad request gets an
// ordinary error status and not a broken stream. The whole reply is computed first as a list of
// events; streaming only spreads their delivery over time.
Response reply(const Services& s, const std::shared_ptr<voice::Pacer>& pacer,
               const std::string& user_id, const std::string& agent_id, const json& body) {
  auto sim = simulation_of(body);
  auto turns = turns_of(body);
  auto agent = find_agent(s, user_id, agent_id);
  talk::CallSetting setting{agent, s.documents.read(user_id, "memories").value,
                            learned_facts(s, user_id, agent_id, !sim.direction.empty()),
                            sim.direction, sim.purpose};
  auto events = talk::call_reply(setting, turns);
  if (!http::bool_field(body, "events", false)) {
    // A client that reads no events gets the reply as plain text.
    std::string text;
    // Tool and end events are dropped here, and so are the delays: this client gets the full text
    // at once.
    for (const auto& e : events)
      if (e.kind == talk::CallEvent::Kind::Text) text += e.value;
    return Response::bytes(domain::trim_text(text), "text/plain; charset=utf-8");
  }
  std::vector<voice::PacedStream::Event> paced;
  for (const auto& e : events) {
    json payload;
    // Each kind needs its own case: one without it would leave the payload null and reach the
    // client as "data: null".
    switch (e.kind) {
      case talk::CallEvent::Kind::Text:
        payload = {{"type", "text"}, {"text", e.value}};
        break;
      case talk::CallEvent::Kind::Tool:
        payload = {{"type", "tool"}, {"name", e.value}};
        break;
      case talk::CallEvent::Kind::ToolEnd:
        payload = {{"type", "tool-end"}, {"name", e.value}};
        break;
      case talk::CallEvent::Kind::End:
        payload = {{"type", "end"}};
        break;
    }
    // The delay travels with each event, and the order of the list is the order in which the
    // client receives them.
    paced.push_back({std::chrono::milliseconds(e.after_ms), event_data(payload)});
  }
  return Response::event_stream(std::make_shared<voice::PacedStream>(pacer, std::move(paced)));
}

Response wav(std::string bytes) { return Response::bytes(std::move(bytes), "audio/wav"); }

// A stored voice or speed that is not known must not silence a call, so it is replaced, whereas
// /app/voices answers the same values with 400. The text is checked before the agent is looked up.
Response speak(const Services& s, const std::string& user_id, const std::string& agent_id,
               const json& body) {
  auto text = domain::trim_text(http::string_field(body, "text"));
  if (text.empty() || domain::text_length(text) > kMaxSpoken) {
    throw http::HttpError(400, "INVALID_TEXT", "Speak 1 to 1500 characters at a time.");
  }
  auto agent = find_agent(s, user_id, agent_id);
  // A voice or speed the presets do not know (a custom voice) is spoken in the default voice.
  auto voice = domain::normalise_voice(agent.value("voice", ""));
  if (!domain::is_voice_preset(voice)) voice = std::string(domain::kVoicePresets[0]);
  auto speed = domain::normalise_speed(agent.value("speed", "1")).value_or("1");
  auto audio = s.voices.speak(text, voice, speed);
  if (!audio) {
    throw http::HttpError(503, "VOICE_UNAVAILABLE", "The voice could not speak. Please retry.");
  }
  return wav(std::move(*audio));
}

// The simulation is parsed only to refuse a malformed one early; its direction changes nothing in
// the answer. The ticket is issued in the last step, so a refused request leaves none behind.
Response connect(const Services& s, const std::string& user_id, const std::string& agent_id,
                 const json& body) {
  (void)simulation_of(body);
  auto agent = find_agent(s, user_id, agent_id);
  // An agent without phone settings gets an empty object, so the lookups below need no further
  // checks and yield no background and no typing sounds.
  json phone =
      agent.contains("phone") && agent["phone"].is_object() ? agent["phone"] : json::object();
  json background = nullptr;
  if (phone.contains("backgroundAudio") && phone["backgroundAudio"].is_string()) {
    if (auto track = voice::background_track(phone["backgroundAudio"].get<std::string>()))
      background = *track;
  }
  // Only the JSON value true counts; the string "true" or the number 1 leaves the typing sounds
  // off.
  bool typing = phone.contains("typingSounds") && phone["typingSounds"] == true;
  // In development mode a test may switch on the scripted managed voice service.
  bool managed = s.settings.dev && voice::managed_call_script().on();
  return Response::json({{"ticket", s.listen_tickets.issue(user_id, agent_id)},
                         {"backgroundAudio", background},
                         {"typingSounds", typing},
                         {"transport", managed ? voice::kManagedTransport : kTransport}});
}

// The agent id is checked before the action, so a request with both wrong reports INVALID_AGENT.
// Each known action then looks the agent up, here or in its own function, so even the fixed sound
// loops need an agent of the caller.
Response handle(const Services& s, const std::shared_ptr<voice::Pacer>& pacer, const Caller& caller,
                const Request& req) {
  const auto& user = caller.session.user_id;
  json body = http::json_body(req);
  auto action = http::string_field(body, "action");
  auto agent_id = http::string_field(body, "agentId");
  if (!domain::is_identifier(agent_id)) {
    throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
  }
  if (action == "simulation-status") {
    (void)find_agent(s, user, agent_id);
    return Response::json({{"hasKnowledge", has_call_knowledge(s, user, agent_id)}});
  }
  if (action == "connect") return connect(s, user, agent_id, body);
  if (action == "reply") return reply(s, pacer, user, agent_id, body);
  if (action == "speak") return speak(s, user, agent_id, body);
  if (action == "background") {
    (void)find_agent(s, user, agent_id);
    // The track name only decides between the error and the loop; the sound itself is the same for
    // each accepted name.
    if (!voice::background_track(http::string_field(body, "track"))) {
      throw http::HttpError(400, "INVALID_TRACK", "There is no such background track.");
    }
    return wav(voice::office_ambience_wav());
  }
  if (action == "typing") {
    (void)find_agent(s, user, agent_id);
    return wav(voice::typing_sounds_wav());
  }
  throw http::HttpError(400, "INVALID_ACTION", "This call action is not known.");
}

}  // namespace

void add_voice_call_routes(http::Router& router, const Services& s) {
  // One pacer is created per registration and shared by all reply streams. The handler holds it by
  // value, which keeps it alive as long as the route, while the Services object is held by
  // reference and must outlive the router.
  auto pacer = std::make_shared<voice::Pacer>();
  router.post(
      "/app/call",
      [&s, pacer](const Request& req) {
        return signed_in(s, req,
                         [&](const Caller& caller) { return handle(s, pacer, caller, req); });
      },
      kCallBody);
  if (!s.settings.dev) return;
  // POST /dev/managed-call {on, policy?} -> {on, policy}; GET -> {received}: the scripted
  // managed voice service and the message types clients sent it.
  router.post("/dev/managed-call", [](const Request& req) {
    json body = http::json_body(req);
    auto& script = voice::managed_call_script();
    // connect reads this same script object, so switching it on changes the transport of later
    // connects for all users. An empty body object turns it off and sets the policy to "all".
    script.set(http::bool_field(body, "on", false), body.value("policy", "all"));
    return Response::json({{"on", script.on()}, {"policy", script.policy()}});
  });
  router.get("/dev/managed-call", [](const Request&) {
    return Response::json({{"received", voice::managed_call_script().received()}});
  });
}

}  // namespace qb::api
