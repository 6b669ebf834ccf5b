#pragma once
// The simulated assistant on a voice call: one spoken reply to the latest turn of the
// conversation, as the events the client reads (text, long tools starting and ending, and the
// end of a simulated call). In an in-app call it is the subscriber's own assistant; in a
// simulated inbound call it answers for the business; in a simulated outbound call it is the
// caller working through the call's purpose. It speaks plain sentences (no Markdown), answers
// from the agent's instructions, knowledge and confirmed facts, and is deterministic: the same
// conversation with the same documents gets the same reply. Pure: no storage, no clock.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/assistant/recall.hpp"

namespace qb::sim::assistant {

// The first message of a simulated call, which asks the assistant to open the conversation.
inline constexpr const char* kCallConnected = "[Call connected]";

struct CallTurn {
  std::string role;  // "user" or "assistant"
  std::string content;
};

struct CallSetting {
  nlohmann::json agent;     // the agent record as stored
  nlohmann::json memories;  // the `memories` document value (null or an array)
  std::vector<KnownFact> learned;
  std::string direction;  // "" for an in-app call, else "inbound" or "outbound"
  std::string purpose;    // what an outbound simulation is for
};

struct CallEvent {
  enum class Kind { Text, Tool, ToolEnd, End };
  Kind kind = Kind::Text;
  std::string value;  // the text, or the tool's name
  int after_ms = 0;   // pause before this event, as a real assistant would take
};

// The reply to the last user turn of `turns` (oldest first). Without a user turn the call is
// opened as by kCallConnected.
std::vector<CallEvent> call_reply(const CallSetting& setting, const std::vector<CallTurn>& turns);

// The knowledge a call may use: every item of the agent in an in-app call; in a simulation only
// what callers may hear (items not marked `shareWithCalls: false`), as on phone calls.
nlohmann::json call_knowledge(const nlohmann::json& memories, const std::string& agent_id,
                              bool simulation);

// Markdown or multi-line text as one spoken line: markup marks dropped, links read as their
// text, line breaks as spaces.
std::string spoken(const std::string& text);

}  // namespace qb::sim::assistant
