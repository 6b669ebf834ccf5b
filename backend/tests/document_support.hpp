/*
 * Builds JSON documents that test cases start from and applies small edits to a copy of them. A
 * test takes the result of a builder, describes its changes with set and drop, and hands both to
 * edited, which returns the altered document. The builders keep no shared state, so changing one
 * result cannot affect another. Records point to each other by plain ids, which the caller has to
 * keep matching.
 */
#pragma once
// Valid workspace documents to start test cases from, and JSON-pointer edits to break them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "domain/phone_settings.hpp"
#include "domain/rules.hpp"

namespace qb::test {

using nlohmann::json;

// Sets the member at `pointer`, or removes it when `value` is empty.
struct Edit {
  std::string pointer;
  // An empty optional is not the same as a JSON null: set(p, nullptr) stores null at p, while
  // drop(p) takes the member away.
  std::optional<json> value;
};

inline Edit set(std::string pointer, json value) { return {std::move(pointer), std::move(value)}; }
inline Edit drop(std::string pointer) { return {std::move(pointer), std::nullopt}; }

// Edits run in list order, so a later pointer sees the result of an earlier one. The document is
// taken by value and the caller's own stays unchanged.
inline json edited(json doc, const std::vector<Edit>& edits) {
  for (const auto& e : edits) {
    json::json_pointer p(e.pointer);
    if (e.value) {
      // Indexing by pointer creates a missing member, so an edit can also add a field the builder
      // did not write.
      doc[p] = *e.value;
    } else {
      // Erasing goes by key, so the parent must be an object. A pointer to an array element such
      // as /agents/0 throws here, and an absent key is ignored.
      doc[p.parent_pointer()].erase(p.back());
    }
  }
  return doc;
}

inline json agent(const std::string& id, const std::string& name = "Front desk") {
  return {{"id", id},
          {"name", name},
          {"instructions", ""},
          {"color", "var(--color-logo-gold)"},
          {"shape", "square"},
          {"emotion", 0},
          {"language", "Auto-detect"},
          {"voice", "Female American"},
          {"speed", "1"},
          {"notifications", true},
          {"proactivity", "Standard"}};
}

inline json workspace(const std::vector<json>& agents) {
  // The active id is that of the first agent, or an empty string when there are no agents.
  json doc = {{"agents", agents},
              {"active", agents.empty() ? "" : agents[0]["id"].get<std::string>()},
              {"customVoices", json::array()},
              {"editor", nullptr},
              {"messages", json::object()},
              {"model", "Auto"},
              {"permission", "Ask before actions"}};
  return doc;
}

inline json settings_document() {
  return {{"version", 2},
          {"calls", json::array()},
          {"tasks", json::array()},
          {"connections",
           {{"Phone", "Disconnected"},
            {"Browser", "Connected"},
            {"iMessage", "Disconnected"},
            {"WhatsApp", "Disconnected"},
            {"Gmail", "Disconnected"},
            {"Calendar", "Disconnected"}}},
          {"permission", "Ask each time"},
          {"incoming", "Answer missed calls"},
          {"notifications", true},
          {"memories", true},
          {"connectorPermissions", json::object()},
          {"preferences",
           {{"plan", "Free"},
            {"transfer", "Ask before connecting"},
            {"urgentOnly", true},
            {"blockSpam", true},
            {"quietHours", false},
            {"quietStart", "22:00"},
            {"quietEnd", "07:00"},
            {"timezone", "UTC"},
            {"instructions", ""}}}};
}

// The rule covers the whole week with allDay set, yet still carries start and end. Its assistant
// is the default name that agent() gives.
inline json contact(const std::string& id, const std::string& phone,
                    const std::string& name = "Maya Chen") {
  return {
      {"id", id},
      {"name", name},
      {"phone", phone},
      {"rule",
       {{"days", {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
        {"allDay", true},
        {"start", "09:00"},
        {"end", "17:00"},
        {"timezone", "Europe/London"},
        {"action", "Answer calls"},
        {"assistant", "Front desk"},
        {"transfer", "Off"},
        {"messages", "Default"},
        {"recording", "Don\u2019t record"},
        {"typing", "Default"},
        {"voicemail", "Default"},
        {"callbacks", "Default"},
        {"music", "Default"},
        {"background", "Default"}}}};
}

inline json recurring_task(const std::string& id, const std::string& agent_id) {
  return {{"id", id},
          {"agentId", agent_id},
          {"title", "Weekly supplier check"},
          {"instructions", "Call the supplier and confirm Friday's delivery."},
          {"schedule", "Every Monday at 9"}};
}

inline json knowledge(const std::string& id, const std::string& agent_id) {
  return {{"id", id},
          {"agentId", agent_id},
          {"kind", "Text"},
          {"title", "Opening hours"},
          {"content", "We open at nine."},
          {"shareWithCalls", true}};
}

// Unlike knowledge(), the content is empty, fileId is present and shareWithCalls is left out.
inline json knowledge_file(const std::string& id, const std::string& agent_id,
                           const std::string& file_id) {
  return {{"id", id},      {"agentId", agent_id}, {"kind", "File"}, {"title", "Menu.pdf"},
          {"content", ""}, {"fileId", file_id}};
}

// `n` copies of a UTF-8 text.
inline std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace qb::test
