#pragma once
// What a message asks for. The assistant reads the chat intent that came with the message
// first, then plain sentences (README lists the phrasings). Pure and deterministic.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qb::sim::assistant {

enum class Topic {
  General,
  Help,
  ListKnowledge,
  AgentName,
  AgentVoice,
  AgentSpeed,
  AgentNotifications,
  AgentProactivity,
  AgentPhone,
  AgentOverview,  // the "agent" intent without a recognisable change
  Instructions,
  MemoryAdd,
  MemoryEdit,
  MemoryDelete,
  LearnedFact,
  ContactAdd,
  ContactEdit,
  ContactDelete,
  ContactsOverview,
  TaskCreate,
  TaskChange,
  TaskDelete,
  TaskOverview,
  PhoneCall,
  CallTask,
  Calendar,
};

struct Understanding {
  Topic topic = Topic::General;
  std::string value;    // the new name, voice, speed, instructions, knowledge text, ...
  std::string subject;  // who or what is referred to: contact name, knowledge title, task title
  std::string phone;    // a phone number in the message, as typed
  std::string purpose;  // what a call is for
  std::string schedule;
  std::string trade;  // call tasks: the trade, singular
  std::size_t count = 0;
  std::string location;
  nlohmann::json phone_changes = nlohmann::json::object();
  std::string memory_id;  // from the chat intent
  std::string task_id;    // from the chat intent
};

Understanding understand(const std::string& text, const nlohmann::json& intent);

// Helpers shared with the proposal builder.
std::string lowered(const std::string& text);
// The first phone number in `text` (7 to 15 digits, optional "+", blanks and punctuation).
std::optional<std::string> find_phone(const std::string& text);
// "maya chen" -> "Maya Chen".
std::string title_case(const std::string& text);

}  // namespace qb::sim::assistant
