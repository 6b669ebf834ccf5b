/*
 * Checks a workspace document member by member and builds the normalised copy that is stored in
 * its place. The agent ids are collected first, and that one set then decides every reference:
 * agent members, the active agent, the editor, and the messages with their agent. Checks read the
 * original document while changes go into the copy, and the first breach ends the run by throwing
 * Invalid. A separate lenient reader gives just the ids and skips what it cannot read.
 */
#include "domain/workspace_document.hpp"

#include <cmath>
#include <set>

#include "domain/phone_settings.hpp"
#include "domain/voices.hpp"

namespace qb::domain {

namespace {

constexpr std::size_t kMaxAgents = 200;
constexpr std::size_t kMaxCustomVoices = 50;
// Counts the messages of one agent, not of the document: 200 agents could hold 400000 between
// them.
constexpr std::size_t kMaxMessages = 2000;

const std::initializer_list<std::string_view> kColors = {
    "var(--color-logo-gold)",
    "var(--color-chart-1)",
    "var(--color-chart-5)",
    "var(--color-chart-3)",
    "var(--color-text-error-primary)",
    "color-mix(in srgb,var(--color-status-orange-background) 80%,var(--color-status-orange-text))",
    "color-mix(in srgb,var(--color-chart-1) 65%,var(--color-chart-4))",
    "var(--color-chart-2)",
    "var(--color-chart-7)"};

// The members each object of the document may have; the client cannot read any other.
const std::set<std::string, std::less<>> kDocumentMembers = {
    "agents", "active", "customVoices", "editor", "messages", "model", "permission"};
const std::set<std::string, std::less<>> kAgentMembers = {
    "id", "name", "instructions", "color", "shape", "emotion", "language", "voice", "speed",
    "notifications", "proactivity", "members", "phone",
    // Retired members: accepted and dropped.
    "label", "description"};
const std::set<std::string, std::less<>> kMessageMembers = {"id",      "role",  "text",
                                                            "agentId", "voice", "attachments"};

// Refuses a member of `object` outside `allowed`.
void only_members(const json& object, const std::string& path,
                  const std::set<std::string, std::less<>>& allowed) {
  for (const auto& [name, value] : object.items()) {
    if (!allowed.count(name)) throw Invalid(member_path(path, name), "is not a known member");
  }
}

// Refuses an object that lacks one of `members` or has any other.
void exactly_members(const json& object, const std::string& path,
                     std::initializer_list<std::string_view> members) {
  for (auto name : members) require(object, name, path);
  // With each listed name known to be present, an equal size proves that there is no other member.
  // The search for the stranger therefore runs only when the sizes differ. This holds as long as
  // the caller lists no name twice.
  if (object.size() != members.size()) {
    for (const auto& [name, value] : object.items()) {
      bool known = false;
      for (auto m : members) known = known || name == m;
      if (!known) throw Invalid(member_path(path, name), "is not a known member");
    }
  }
}

// Ids first, since `members`, `active`, `editor` and `messages` refer to them.
std::set<std::string> collect_ids(const json& agents) {
  std::set<std::string> ids;
  for (std::size_t i = 0; i < agents.size(); ++i) {
    std::string path = element_path("agents", i);
    expect_object(agents[i], path);
    const auto& id = expect_string(require(agents[i], "id", path), member_path(path, "id"), 1, 100);
    // A repeated id would make every reference to it ambiguous, so the second agent that uses it
    // is the one reported.
    if (!ids.insert(id).second) throw Invalid(member_path(path, "id"), "is used by another agent");
  }
  return ids;
}

// Expects collect_ids to have run: it proved that the agent is an object with a text id, which the
// unguarded read of the id below relies on. As ids covers the whole document, an agent may name a
// member that comes later in the list.
json normalise_agent(const json& agent, const std::string& path, const std::set<std::string>& ids) {
  auto at = [&](std::string_view name) { return member_path(path, name); };
  only_members(agent, path, kAgentMembers);
  json out = agent;
  const auto& id = agent["id"].get_ref<const std::string&>();
  expect_string(require(agent, "name", path), at("name"), 0, 60);
  if (const json* v = find(agent, "instructions")) expect_string(*v, at("instructions"), 0, 15002);
  expect_one_of(require(agent, "color", path), at("color"), kColors);
  expect_one_of(require(agent, "shape", path), at("shape"),
                {"cloud", "diamond", "shield", "bean", "square", "star", "flower", "egg"});
  expect_integer(require(agent, "emotion", path), at("emotion"), 0, 15);
  expect_string(require(agent, "language", path), at("language"), 0, 100);
  const auto& voice = expect_string(require(agent, "voice", path), at("voice"), 0, 300);
  // The voice is bounded only in length here: a name that normalise_voice does not know is stored
  // unchanged, not refused.
  out["voice"] = normalise_voice(voice);
  const auto& speed = expect_string(require(agent, "speed", path), at("speed"), 0, 20);
  auto normal_speed = normalise_speed(speed);
  // Judged after the mapping, so an older "1.25" is stored as "1.1", while "2" maps onto nothing
  // and is refused.
  if (!normal_speed) throw Invalid(at("speed"), "must be \"0.9\", \"1\" or \"1.1\"");
  out["speed"] = *normal_speed;
  expect_bool(require(agent, "notifications", path), at("notifications"));
  if (const json* v = find(agent, "proactivity")) {
    expect_one_of(*v, at("proactivity"), {"Off", "Chill", "Standard", "High"});
  }
  if (const json* v = find(agent, "members")) {
    expect_array(*v, at("members"), kMaxAgents);
    for (std::size_t i = 0; i < v->size(); ++i) {
      std::string member = element_path(at("members"), i);
      // The type is tested first because get<std::string> throws the JSON library's own error on a
      // number or null, which would carry no path.
      if (!(*v)[i].is_string() || !ids.count((*v)[i].get<std::string>())) {
        throw Invalid(member, "must name another agent of the workspace");
      }
      if ((*v)[i] == id) throw Invalid(member, "must not name the agent itself");
    }
  }
  if (const json* v = find(agent, "phone")) {
    // Validation reads the original, so holdMusic is still present while the record is checked and
    // is dropped from the copy afterwards.
    validate_phone_settings(*v, at("phone"));
    out["phone"].erase("holdMusic");
  }
  // Erasing by key does nothing when the key is absent, so newer agents without these members need
  // no test.
  out.erase("label");
  out.erase("description");
  return out;
}

void check_custom_voices(const json& voices) {
  expect_array(voices, "customVoices", kMaxCustomVoices);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    std::string path = element_path("customVoices", i);
    expect_object(voices[i], path);
    exactly_members(voices[i], path, {"id", "name"});
    const auto& id = expect_string(require(voices[i], "id", path), member_path(path, "id"), 0, 100);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "custom:a" passes and "my custom:a" does not.
    if (id.rfind("custom:", 0) != 0)
      throw Invalid(member_path(path, "id"), "must start with \"custom:\"");
    if (!seen.insert(id).second) throw Invalid(member_path(path, "id"), "is used by another voice");
    expect_text(require(voices[i], "name", path), member_path(path, "name"), 1, 60);
  }
}

// The caller passes the same seen set for all messages of one agent. Ids are therefore unique
// within a list but may recur under another agent. The optional agentId may name any agent of the
// workspace, not just the one whose list holds the message.
void check_message(const json& message, const std::string& path, const std::set<std::string>& ids,
                   std::set<std::string>& seen) {
  auto at = [&](std::string_view name) { return member_path(path, name); };
  expect_object(message, path);
  only_members(message, path, kMessageMembers);
  const auto& id = expect_string(require(message, "id", path), at("id"), 1, 100);
  if (!seen.insert(id).second) throw Invalid(at("id"), "is used by another message");
  expect_one_of(require(message, "role", path), at("role"), {"user", "assistant"});
  expect_string(require(message, "text", path), at("text"), 0, 100000);
  if (const json* v = find(message, "agentId")) {
    if (!v->is_string() || !ids.count(v->get<std::string>())) {
      throw Invalid(at("agentId"), "must name an agent of the workspace");
    }
  }
  if (const json* v = find(message, "voice")) {
    expect_object(*v, at("voice"));
    exactly_members(*v, at("voice"), {"key", "duration"});
    expect_string(require(*v, "key", at("voice")), member_path(at("voice"), "key"), 0, 1000);
    const json& duration = require(*v, "duration", at("voice"));
    // Zero and fractions of a second pass. The number test has to come first, since get<double>
    // throws on a text.
    if (!duration.is_number() || !std::isfinite(duration.get<double>()) ||
        duration.get<double>() < 0) {
      throw Invalid(member_path(at("voice"), "duration"), "must be a number of seconds");
    }
  }
  if (const json* v = find(message, "attachments")) {
    expect_array(*v, at("attachments"), 100);
    for (std::size_t i = 0; i < v->size(); ++i) {
      expect_string((*v)[i], element_path(at("attachments"), i), 0, 1000);
    }
  }
}

json normalise(const json& document) {
  expect_object(document, "");
  only_members(document, "", kDocumentMembers);
  const json& agents = expect_array(require(document, "agents", ""), "agents", kMaxAgents);
  // Needed before any agent is normalised, and it also proves the shape that normalise_agent takes
  // for granted.
  auto ids = collect_ids(agents);

  json out = document;
  for (std::size_t i = 0; i < agents.size(); ++i) {
    out["agents"][i] = normalise_agent(agents[i], element_path("agents", i), ids);
  }

  const json& active = require(document, "active", "");
  if (!active.is_string()) throw Invalid("active", "must be a text");
  // Without agents only the empty text passes; with at least one, the empty text is refused too,
  // because no agent id is empty. The type test above keeps get from throwing here.
  if (agents.empty() ? active != "" : !ids.count(active.get<std::string>())) {
    throw Invalid("active", agents.empty() ? "must be empty when there are no agents"
                                           : "must name an agent of the workspace");
  }
  if (const json* v = find(document, "customVoices")) check_custom_voices(*v);
  const json& editor = require(document, "editor", "");
  // The member itself is required even when no agent is being edited: null says so, absence is
  // refused.
  if (!editor.is_null() && !(editor.is_string() && ids.count(editor.get<std::string>()))) {
    throw Invalid("editor", "must be null or name an agent of the workspace");
  }
  const json& messages = require(document, "messages", "");
  if (!messages.is_object()) throw Invalid("messages", "must be an object");
  for (const auto& [agent, list] : messages.items()) {
    std::string path = member_path("messages", agent);
    // Lists are keyed by agent id, so removing an agent means removing its list as well. An agent
    // without a list is accepted.
    if (!ids.count(agent)) throw Invalid(path, "belongs to no agent of the workspace");
    expect_array(list, path, kMaxMessages);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list.size(); ++i)
      check_message(list[i], element_path(path, i), ids, seen);
  }
  // `model` and `permission` are written back as read, and read with their defaults when absent.
  if (const json* v = find(document, "model")) {
    expect_text(*v, "model", 1, 100);
  } else {
    out["model"] = "Auto";
  }
  if (const json* v = find(document, "permission")) {
    expect_one_of(*v, "permission", {"Bypass all", "Ask before actions", "Read only"});
  } else {
    out["permission"] = "Ask before actions";
  }
  return out;
}

}  // namespace

Checked check_workspace_document(const json& document) {
  return checked([&] { return normalise(document); });
}

// Unlike collect_ids this never refuses: a document that is not an object gives an empty set,
// agents without a text id are skipped, and repeated ids collapse into one.
std::set<std::string> agent_ids(const json& document) {
  std::set<std::string> ids;
  if (!document.is_object()) return ids;
  const json* agents = find(document, "agents");
  if (!agents || !agents->is_array()) return ids;
  for (const auto& agent : *agents) {
    // find is called only once the agent is known to be an object; otherwise the null pointer
    // makes the condition fail and the agent is skipped.
    if (const json* id = agent.is_object() ? find(agent, "id") : nullptr; id && id->is_string()) {
      ids.insert(id->get<std::string>());
    }
  }
  return ids;
}

}  // namespace qb::domain
