#pragma once
// The scripted conversations of simulated calls: a small library of incoming-call scenarios
// and the outgoing calls an agent places, adapted to the agent (its name, the business named
// in its instructions, what its knowledge says). The same seed gives the same call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::sim::phone {

// What the simulator knows of the agent on a call, read from the workspace documents.
struct AgentProfile {
  std::string id;
  std::string name;
  std::string instructions;
  std::string voice = "Female American";  // preset name
  std::string speed = "1";
  std::string business_number;
  std::string handoff_number;
  std::string timezone = "UTC";
  bool record_calls = true;
  bool block_spam = true;
  bool calendar_booking = false;
  // Business tools: approved bookings go into this calendar while calendar access is on.
  bool calendar_access = false;
  std::string calendar_id = "primary";
  int appointment_minutes = 30;
  std::string making_calls = "Always";
  std::string knowledge;  // the first thing its call knowledge says, or ""
};

enum class Speaker { Caller, Agent };

struct Line {
  Speaker who;
  std::string text;
  // What happens on the call when the line is spoken: "alert" (the agent raises an urgent
  // alert), or a step of a task call ("hold", "press:1", "help", "voicemail", ...).
  std::string effect = {};
};

struct Script {
  std::string scenario;
  std::string contact_name;
  std::string external_number;
  std::string caller_voice;  // espeak-ng voice+variant of the other party
  int caller_pitch = 50;
  std::vector<Line> lines;
  std::string summary;
  bool urgent = false;
  std::string alert_reason;
  std::string follow_up;  // follow-up category the call leaves behind, or ""
};

struct ScenarioInfo {
  std::string id;
  std::string label;
  std::string description;
};

const std::vector<ScenarioInfo>& scenarios();
bool is_scenario(const std::string& id);

// An incoming call of `scenario` to `agent`. `urgent` makes the caller raise an urgent matter
// whatever the scenario (the leak scenario always does).
Script incoming_script(const std::string& scenario, const AgentProfile& agent, std::uint64_t seed,
                       bool urgent);

// An outgoing call that the agent places to `to` (a person or business called `name`, which may
// be empty) for `purpose`.
Script outgoing_script(const AgentProfile& agent, const std::string& to, const std::string& name,
                       const std::string& purpose, std::uint64_t seed);

// The business an agent answers for, from its instructions ("... for Bluebird Bakery."), else
// "the business".
std::string business_name(const AgentProfile& agent);

// A stable 64-bit hash (FNV-1a) for seeds.
std::uint64_t seed_of(const std::string& text);

}  // namespace qb::sim::phone
