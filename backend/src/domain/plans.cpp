/*
 * Decides whether a write stays within an account's plan. `check_plan` picks a check by document
 * key, and that check sets the limits from `plan_limits` against both the stored and the new
 * document. The first use that is over the limit and newly added comes back as a `PlanRefusal`; an
 * empty result lets the write through. The helpers read a null or absent document as holding
 * nothing, so a first write is measured against zero use.
 */
#include "domain/plans.hpp"

#include <set>

namespace qb::domain {

using nlohmann::json;

std::optional<Plan> plan_from_name(std::string_view name) {
  if (name == "Free") return Plan::Free;
  if (name == "Personal") return Plan::Personal;
  if (name == "Plus") return Plan::Plus;
  if (name == "Business") return Plan::Business;
  return std::nullopt;
}

const char* plan_name(Plan plan) {
  switch (plan) {
    case Plan::Free:
      return "Free";
    case Plan::Personal:
      return "Personal";
    case Plan::Plus:
      return "Plus";
    case Plan::Business:
      return "Business";
  }
  // Reached only by a value outside the enum; it reads as Free, in step with the fallback in
  // `plan_limits`.
  return "Free";
}

PlanLimits plan_limits(Plan plan) {
  switch (plan) {
    case Plan::Free:
      return {1, false, false};
    case Plan::Personal:
      return {3, true, false};
    case Plan::Plus:
      return {std::nullopt, true, true};
    case Plan::Business:
      return {std::nullopt, true, true};
  }
  return {1, false, false};
}

namespace {

// The result refers into `doc` or to the static null, so `doc` must outlive it; a temporary would
// leave it dangling.
const json& member_or_null(const json& doc, const char* name) {
  static const json null;
  if (!doc.is_object()) return null;
  auto it = doc.find(name);
  return it == doc.end() ? null : *it;
}

std::size_t agent_count(const json& workspace) {
  const json& agents = member_or_null(workspace, "agents");
  return agents.is_array() ? agents.size() : 0;
}

// Custom voices a workspace uses: its voice list, and agents speaking with a custom voice.
std::set<std::string> custom_voices(const json& workspace) {
  std::set<std::string> used;
  const json& voices = member_or_null(workspace, "customVoices");
  if (voices.is_array()) {
    for (const auto& v : voices) used.insert(v.value("id", ""));
  }
  const json& agents = member_or_null(workspace, "agents");
  if (agents.is_array()) {
    for (const auto& agent : agents) {
      // The prefix stays on, so an agent's voice and a listed voice merge in the set only when the
      // listed id is spelled the same.
      std::string voice = agent.value("voice", "");
      if (voice.rfind("custom:", 0) == 0) used.insert(voice);
    }
  }
  return used;
}

bool connected(const json& product, const char* connector) {
  const json& connections = member_or_null(product, "connections");
  return connections.is_object() && connections.value(connector, "") == "Connected";
}

std::optional<PlanRefusal> check_workspace(Plan plan, const json& stored, const json& next) {
  auto limits = plan_limits(plan);
  std::string name = plan_name(plan);
  std::size_t count = agent_count(next);
  // On Free with 3 agents stored, writing 3 or 2 passes and 4 is refused; with 1 stored, 2 is
  // refused.
  if (limits.agents && count > *limits.agents && count > agent_count(stored)) {
    std::string included =
        *limits.agents == 1 ? "one agent" : std::to_string(*limits.agents) + " agents";
    return PlanRefusal{"additional agents", "Your " + name + " plan includes " + included + "."};
  }
  if (!limits.custom_voices) {
    // Voices are compared by id, not by number: swapping one custom voice for another is refused
    // even though the total stays the same.
    auto before = custom_voices(stored);
    for (const auto& voice : custom_voices(next)) {
      if (!before.count(voice)) {
        return PlanRefusal{"Custom voice", "Your " + name + " plan includes preset voices only."};
      }
    }
  }
  return std::nullopt;
}

std::optional<PlanRefusal> check_product(Plan plan, const json& stored, const json& next) {
  if (plan_limits(plan).messaging_connectors) return std::nullopt;
  for (const char* connector : {"iMessage", "WhatsApp", "Gmail"}) {
    // An existing connection may stay, but once a write has disconnected it, connecting it again
    // counts as new.
    if (connected(next, connector) && !connected(stored, connector)) {
      std::string feature = std::string(connector) + " connection";
      return PlanRefusal{feature, "Your " + std::string(plan_name(plan)) +
                                      " plan does not include the " + feature + "."};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PlanRefusal> check_plan(Plan plan, std::string_view key, const json& stored,
                                      const json& next) {
  if (key == "workspace") return check_workspace(plan, stored, next);
  if (key == "product") return check_product(plan, stored, next);
  return std::nullopt;
}

// Must name the same keys that `check_plan` dispatches on.
bool limited_by_plan(std::string_view key) { return key == "workspace" || key == "product"; }

}  // namespace qb::domain
