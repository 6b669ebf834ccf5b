/*
 * Carries out one approved proposal by the `type` in its payload. Changes to agents, contacts,
 * memories and recurring tasks go through edit_document, which reads a document, runs a lambda on
 * it and writes it back under the version it read. Calls, call tasks and calendar changes go
 * straight to the database in a store.write instead. The helpers report a refusal as a sentence,
 * and an empty optional means success. Ids for new entries come from the job id, so running the
 * same job again yields the same ids.
 */
#include "data/job_actions.hpp"

#include <functional>

#include "data/calendar_connections.hpp"
#include "data/call_requests.hpp"
#include "domain/phone_numbers.hpp"
#include "domain/phone_settings.hpp"
#include "sim/calendar.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::data {

using nlohmann::json;

namespace {

// Thrown inside an edit when the action cannot apply; the message is shown to the user.
struct Refused {
  // Throwing it leaves the lambda before edit_document reaches its write, so a half-finished edit
  // is dropped with the local copy.
  std::string message;
};

// Gives "" for a missing member, a member that is not a string, and a value that is not an object,
// so callers can compare the result without checking the shape first.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads `key`, applies `edit` to its value and writes it with the version read. A concurrent
// write makes it start over from the new value, a few times.
std::optional<std::string> edit_document(DocumentStore& documents, const std::string& user_id,
                                         const std::string& key,
                                         const std::function<void(json&)>& edit) {
  // The edit may run up to five times, each time on a freshly read value. It must therefore work
  // only on the JSON it is given and leave nothing behind outside it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto stored = documents.read(user_id, key);
    json value = stored.value;
    try {
      edit(value);
    } catch (const Refused& r) {
      return r.message;
    }
    auto result = documents.write(user_id, key, value, stored.version);
    switch (result.outcome) {
      case WriteResult::Outcome::Written:
        return std::nullopt;
      case WriteResult::Outcome::Conflict:
        // Inside the switch this still continues the for loop, which reads the document again with
        // its new version.
        continue;
      case WriteResult::Outcome::Invalid:
        return "The change would leave your data invalid: " + result.message + ".";
      case WriteResult::Outcome::PlanLimit:
        return result.message;
    }
  }
  return std::string("Your data kept changing while this ran. Please try again.");
}

// Replaces a value that is not an array, such as null, by an empty one in place. The reference
// returned is to the caller's own value, so changes to it are what gets written.
json& array_of(json& value) {
  if (!value.is_array()) value = json::array();
  return value;
}

// A derived id, unique for the job and stable when the action is run again.
std::string derived_id(const AgentJob& job, const char* what) {
  // The label keeps ids of different kinds apart: job "j1" hashes "j1:contact" for a contact and
  // "j1:task" for a task. The first 32 of the 64 hex digits are kept, which is 128 bits, and
  // changing a label would change the id a repeated run produces.
  return crypto::hex_encode(crypto::sha256(job.id + ":" + what)).substr(0, 32);
}

// Either all fields are applied or none, because a refusal at a later field also discards those
// already set in the copy. If the proposal expected name "A" and the agent is now called "B", the
// whole action is refused.
std::optional<std::string> apply_agent(DocumentStore& documents, const std::string& user_id,
                                       const AgentJob& job, const json& changes,
                                       const json& expected) {
  if (!changes.is_object() || changes.empty()) return "The proposal has no changes.";
  return edit_document(documents, user_id, "workspace", [&](json& doc) {
    if (!doc.is_object() || !doc.contains("agents")) throw Refused{"This agent no longer exists."};
    for (auto& agent : doc["agents"]) {
      if (string_of(agent, "id") != job.agent_id) continue;
      for (const auto& [field, value] : changes.items()) {
        if (field == "id") throw Refused{"An agent's id cannot change."};
        // A setting edited since the proposal was made is not overwritten.
        if (expected.is_object() && field != "phone" && expected.contains(field) &&
            agent.value(field, json()) != expected[field]) {
          throw Refused{"This setting changed after the proposal was made. Ask again."};
        }
        // Phone settings are merged into the stored ones instead of replacing them, which is why
        // the comparison above leaves this field out.
        if (field == "phone") {
          auto merged = domain::merge_phone_patch(agent.value("phone", json()), value);
          if (!merged) throw Refused{"The phone settings change is not valid."};
          agent["phone"] = *merged;
        } else {
          agent[field] = value;
        }
      }
      return;
    }
    throw Refused{"This agent no longer exists."};
  });
}

// Completes a partial rule: defaults first, then the proposed members on top. A proposal of allDay
// false and start "10:00" keeps end "17:00" and the other defaults.
json full_rule(const json& proposed) {
  json rule = {
      {"days", {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
      {"allDay", true},
      {"start", "09:00"},
      {"end", "17:00"},
      {"timezone", "UTC"},
      {"action", "Answer calls"},
      {"assistant", ""},
      {"transfer", "Off"},
      {"messages", "Default"},
      {"recording", "Don\u2019t record"},
      {"typing", "Default"},
      {"voicemail", "Default"},
      {"callbacks", "Default"},
      {"music", "Default"},
      {"background", "Default"}};
  if (proposed.is_object()) rule.update(proposed);
  // Set after the update so that neither a proposed nor a stored rule can turn recording on.
  rule["recording"] = "Don\u2019t record";
  return rule;
}

// The name must match exactly, while the phone is compared by its digits, so a number written with
// other spacing is still the same contact.
bool same_contact(const json& stored, const json& expected) {
  return string_of(stored, "name") == string_of(expected, "name") &&
         domain::phone_digits(string_of(stored, "phone")) ==
             domain::phone_digits(string_of(expected, "phone"));
}

std::optional<std::string> apply_contact(DocumentStore& documents, const std::string& user_id,
                                         const AgentJob& job) {
  const json& p = job.payload;
  auto operation = string_of(p, "operation");
  const json contact = p.value("contact", json::object());
  // Without an expectedContact, the contact in the payload is itself what is searched for.
  const json expected = p.contains("expectedContact") ? p["expectedContact"] : contact;
  return edit_document(documents, user_id, "contacts", [&](json& doc) {
    auto& list = array_of(doc);
    auto digits = domain::phone_digits(string_of(contact, "phone"));
    auto position = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (same_contact(*it, expected)) position = it;
    // Looks for another entry with the new number. An edit passes the address of its own entry, so
    // keeping the number unchanged is not a duplicate; an add passes nullptr and is compared with
    // all entries.
    auto duplicate = [&](const json* except) {
      for (const auto& c : list)
        if (&c != except && domain::phone_digits(string_of(c, "phone")) == digits) return true;
      return false;
    };
    if (operation == "add") {
      if (duplicate(nullptr)) throw Refused{"A contact with this phone number already exists."};
      list.push_back({{"id", derived_id(job, "contact")},
                      {"name", string_of(contact, "name")},
                      {"phone", string_of(contact, "phone")},
                      {"rule", full_rule(contact.value("rule", json::object()))}});
      return;
    }
    if (position == list.end()) {
      throw Refused{"This contact changed or was removed after the proposal was made."};
    }
    if (operation == "delete") {
      // The id is copied first because erase invalidates `position`. It is then needed to switch
      // off the transfer in other contacts' rules, which would otherwise point to a contact that
      // is gone.
      auto id = string_of(*position, "id");
      list.erase(position);
      for (auto& c : list)
        if (c.contains("rule") && string_of(c["rule"], "transfer") == id)
          c["rule"]["transfer"] = "Off";
      return;
    }
    if (operation != "edit") throw Refused{"Unknown contact operation."};
    if (duplicate(&*position)) throw Refused{"A contact with this phone number already exists."};
    // Starts from the stored rule, so settings the proposal does not mention keep their values.
    // full_rule then only fills the gaps and resets recording.
    json rule = (*position).value("rule", json::object());
    if (contact.contains("rule") && contact["rule"].is_object()) rule.update(contact["rule"]);
    (*position)["name"] = string_of(contact, "name");
    (*position)["phone"] = string_of(contact, "phone");
    (*position)["rule"] = full_rule(rule);
  });
}

std::optional<std::string> apply_memory(DocumentStore& documents, const std::string& user_id,
                                        const AgentJob& job, std::optional<bool> share) {
  const json& p = job.payload;
  auto operation = string_of(p, "operation");
  auto memory_id = string_of(p, "memoryId");
  bool learned = string_of(p, "source") == "learned";
  const json expected = p.value("expectedMemory", json::object());
  // The choice made at approval wins, then the value the proposal recorded, then false.
  bool shared = share.value_or(expected.value("shareWithCalls", false));
  return edit_document(documents, user_id, "memories", [&](json& doc) {
    auto& list = array_of(doc);
    auto position = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (!memory_id.empty() && string_of(*it, "id") == memory_id) position = it;
    // A learned fact may not be in the document yet. With memoryId "m1" and no such entry it is
    // added under "m1"; when "m1" is found, the code below works on that entry.
    if (operation == "add" || (learned && position == list.end())) {
      list.push_back({{"id", memory_id.empty() ? derived_id(job, "memory") : memory_id},
                      {"agentId", job.agent_id},
                      {"kind", "Text"},
                      {"title", string_of(p, "title")},
                      {"content", string_of(p, "content")},
                      {"shareWithCalls", shared}});
      return;
    }
    if (position == list.end())
      throw Refused{"This knowledge was removed after the proposal was made."};
    // A learned fact skips this comparison, so its text replaces whatever the entry holds. Other
    // changes are refused when the content differs from what the proposal saw.
    if (!learned && expected.contains("content") &&
        string_of(*position, "content") != string_of(expected, "content")) {
      throw Refused{"This knowledge changed after the proposal was made. Ask again."};
    }
    if (operation == "delete") {
      list.erase(position);
      return;
    }
    if (operation != "edit") throw Refused{"Unknown knowledge operation."};
    (*position)["content"] = string_of(p, "content");
    (*position)["shareWithCalls"] = shared;
  });
}

std::optional<std::string> apply_recurring(DocumentStore& documents, const std::string& user_id,
                                           const AgentJob& job) {
  const json& p = job.payload;
  auto operation = string_of(p, "operation");
  const json expected = p.value("expectedTask", json::object());
  auto task_id = string_of(p, "taskId");
  // The task may be named directly or only through the expected copy, and the direct id wins.
  if (task_id.empty()) task_id = string_of(expected, "id");
  return edit_document(documents, user_id, "recurring", [&](json& doc) {
    auto& list = array_of(doc);
    // Without any task id, everything except a delete becomes a new task. With an id, an operation
    // other than "create" and "delete" ends as an edit of that task.
    if (operation == "create" || (operation != "delete" && task_id.empty())) {
      list.push_back({{"id", derived_id(job, "task")},
                      {"agentId", job.agent_id},
                      {"title", string_of(p, "title")},
                      {"instructions", string_of(p, "instructions")},
                      {"schedule", string_of(p, "schedule")}});
      return;
    }
    auto position = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
      if (string_of(*it, "id") == task_id) position = it;
    if (position == list.end()) throw Refused{"This recurring task no longer exists."};
    if (operation == "delete") {
      list.erase(position);
      return;
    }
    (*position)["title"] = string_of(p, "title");
    (*position)["instructions"] = string_of(p, "instructions");
    (*position)["schedule"] = string_of(p, "schedule");
  });
}

std::optional<std::string> check_business_number(const json& payload) {
  auto number = string_of(payload, "businessNumber");
  if (number.empty()) return "Set up a business number for this agent before placing calls.";
  // The number must already be in the form e164 returns. A number it cannot read gives an empty
  // optional, which differs from every string and is refused as well.
  if (domain::e164(number) != number) return "The business number is not a valid phone number.";
  return std::nullopt;
}

// A calendar change goes to the Google account connected now, and only when it is still the
// account the proposal named.
std::optional<std::string> apply_calendar(store::Database& db, const Clock& clock,
                                          const std::string& user_id, const AgentJob& job) {
  // The caller wraps this in one store.write, so the account checked here is the one the change is
  // applied to.
  auto connection = calendar_connection(db, user_id);
  if (!connection) return "Connect Google Calendar under Settings → Connectors first.";
  if (!text::iequals(connection->email, string_of(job.payload, "accountEmail"))) {
    return "Another Google account is connected now. Ask again.";
  }
  return sim::calendar::apply(db, connection->google_sub, job.payload, derived_id(job, "event"),
                              clock.now_ms());
}

}  // namespace

// At most one of the two members of the outcome is set: task_id is filled only for a call task
// that passed its checks.
ActionOutcome apply_action(DocumentStore& documents, store::Store& store, const Clock& clock,
                           const std::string& user_id, const AgentJob& job,
                           std::optional<bool> share_with_calls) {
  const json& p = job.payload;
  auto type = string_of(p, "type");
  ActionOutcome out;
  if (type == "agent") {
    out.error = apply_agent(documents, user_id, job, p.value("changes", json::object()),
                            p.value("expectedAgent", json::object()));
  } else if (type == "instructions") {
    // No expected values are passed, so the comparison with the proposal's earlier state does not
    // run for this type.
    out.error = apply_agent(documents, user_id, job,
                            {{"instructions", string_of(p, "instructions")}}, json::object());
  } else if (type == "contact") {
    out.error = apply_contact(documents, user_id, job);
  } else if (type == "memory") {
    out.error = apply_memory(documents, user_id, job, share_with_calls);
  } else if (type == "phone-call") {
    // All checks come before the store.write, so a refused call leaves no request behind.
    out.error = check_business_number(p);
    if (!out.error && !domain::e164(string_of(p, "to")))
      out.error = "The number to call is not valid.";
    if (!out.error) {
      store.write([&](store::Database& db) {
        create_outgoing_call(db, user_id, job.agent_id, derived_id(job, "call"), p, clock.now_ms());
      });
    }
  } else if (type == "call-task") {
    out.error = check_business_number(p);
    if (!out.error && (!p.contains("targets") || !p["targets"].is_array() || p["targets"].empty()))
      out.error = "The call task has no one to call.";
    if (!out.error) {
      out.task_id = store.write([&](store::Database& db) {
        return create_task_group(db, user_id, job.agent_id, derived_id(job, "task-group"), p,
                                 clock.now_ms());
      });
    }
  } else if (type == "calendar") {
    out.error =
        store.write([&](store::Database& db) { return apply_calendar(db, clock, user_id, job); });
  } else {
    // The fallback for every type not named above, so a new type needs its own branch before this
    // one.
    out.error = apply_recurring(documents, user_id, job);
  }
  return out;
}

}  // namespace qb::data
