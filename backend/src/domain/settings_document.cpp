/*
 * Validates the settings document and returns a normalised copy. `check_settings_document` runs
 * `normalise`, which passes calls, tasks and preferences to their own checks and tests the
 * remaining known members itself; the first violation ends the run and is reported with its path.
 * The copy can differ from the input in two places: calls marked as in progress become
 * interrupted, and preferences are rebuilt on top of the defaults. Unknown top-level members are
 * carried over.
 */
#include "domain/settings_document.hpp"

#include <cmath>
#include <set>

namespace qb::domain {

// Serves both as the whole value when a document has no preferences and as the base that given
// ones are laid over, so a default set here also fills in optional members that are left out. Each
// call builds a new object that the caller may change.
json default_preferences() {
  return {{"account",
           {{"name", ""},
            {"email", ""},
            {"phone", ""},
            {"alternatePhone", ""},
            {"forwardingPhone", ""},
            {"carrier", ""}}},
          {"plan", "Free"},
          {"transfer", "Ask before connecting"},
          {"urgentOnly", true},
          {"blockSpam", true},
          {"quietHours", false},
          {"quietStart", "22:00"},
          {"quietEnd", "07:00"},
          {"timezone", "UTC"},
          {"instructions", ""},
          {"introduceQuorbell", false},
          {"recordCalls", false},
          {"leaveVoicemail", true},
          {"callbacks", true},
          {"typingSounds", true},
          {"backgroundAudio", "Default"}};
}

namespace {

// Shared by the document-wide permission and each connector's own entry.
const std::initializer_list<std::string_view> kPermissions = {"Always", "Ask each time", "Never"};

void optional_strings(const json& entry, const std::string& path,
                      std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // Only an absent member is skipped; one present as null is refused, since null is not a
    // string.
    if (const json* v = find(entry, name); v && !v->is_string()) {
      throw Invalid(member_path(path, name), "must be a text");
    }
  }
}

void required_strings(const json& entry, const std::string& path,
                      std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // An absent member is reported by `require` as missing. Empty strings pass, and no length
    // limit applies.
    if (!require(entry, name, path).is_string())
      throw Invalid(member_path(path, name), "must be a text");
  }
}

void unique_id(const json& entry, const std::string& path, std::set<std::string>& seen) {
  // Call only after `id` has been checked as a present string. The `[]` lookup on a const object
  // requires the key to exist, and a wrong type would throw a JSON exception that `checked` does
  // not catch.
  if (!seen.insert(entry["id"].get<std::string>()).second) {
    throw Invalid(member_path(path, "id"), "is used by another entry");
  }
}

json normalise_calls(const json& calls) {
  // `SIZE_MAX` means no practical limit on the number of entries.
  expect_array(calls, "calls", SIZE_MAX);
  json out = json::array();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    std::string path = element_path("calls", i);
    const json& call = expect_object(calls[i], path);
    required_strings(call, path, {"id", "name", "phone", "goal"});
    const auto& status = expect_one_of(require(call, "status", path), member_path(path, "status"),
                                       {"Waiting for approval", "Scheduled", "Calling", "Completed",
                                        "Declined", "Failed", "Missed", "Interrupted"});
    if (const json* d = find(call, "durationSeconds")) {
      // The type test guards the conversions after it. Zero and fractions such as 12.5 pass; null
      // and negative numbers do not.
      if (!d->is_number() || !std::isfinite(d->get<double>()) || d->get<double>() < 0) {
        throw Invalid(member_path(path, "durationSeconds"), "must be a number of seconds");
      }
    }
    optional_strings(call, path,
                     {"agentId", "assistant", "timing", "direction", "summary", "createdAt", "type",
                      "voice", "endedBy"});
    unique_id(call, path, seen);
    json copy = call;
    // `status` refers to the original call, so changing the copy doesn't affect it. Every other
    // status is kept as it is.
    if (status == "Calling") copy["status"] = "Interrupted";
    out.push_back(std::move(copy));
  }
  return out;
}

// Only checks: the result already holds the tasks, copied with the rest of the document.
void check_tasks(const json& tasks) {
  expect_array(tasks, "tasks", SIZE_MAX);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    std::string path = element_path("tasks", i);
    const json& task = expect_object(tasks[i], path);
    required_strings(task, path, {"id", "text"});
    expect_bool(require(task, "done", path), member_path(path, "done"));
    optional_strings(task, path,
                     {"due", "dueTime", "createdAt", "completedAt", "assistant", "callId"});
    unique_id(task, path, seen);
  }
}

json normalise_preferences(const json& prefs) {
  const std::string path = "preferences";
  auto at = [&](std::string_view name) { return member_path(path, name); };
  expect_object(prefs, path);
  // The same four names that `plan_from_name` understands; a new plan has to be added in both
  // places.
  expect_one_of(require(prefs, "plan", path), at("plan"), {"Free", "Personal", "Plus", "Business"});
  expect_one_of(require(prefs, "transfer", path), at("transfer"),
                {"Ask before connecting", "Connect directly", "Take a message"});
  for (const char* name : {"urgentOnly", "blockSpam", "quietHours"}) {
    expect_bool(require(prefs, name, path), at(name));
  }
  expect_time_of_day(require(prefs, "quietStart", path), at("quietStart"));
  expect_time_of_day(require(prefs, "quietEnd", path), at("quietEnd"));
  expect_string(require(prefs, "instructions", path), at("instructions"), 0, 5000);
  // Lifts the default limit of 100 characters; an empty name is still refused, as the minimum
  // stays 1.
  expect_time_zone(require(prefs, "timezone", path), at("timezone"), SIZE_MAX);
  // These may be absent, in which case the result takes their defaults; when present they must
  // have the right type.
  for (const char* name :
       {"introduceQuorbell", "recordCalls", "leaveVoicemail", "callbacks", "typingSounds"}) {
    if (const json* v = find(prefs, name)) expect_bool(*v, at(name));
  }
  if (const json* v = find(prefs, "backgroundAudio")) {
    expect_one_of(*v, at("backgroundAudio"), {"Default", "None", "office", "Office"});
  }
  if (const json* v = find(prefs, "holdMusic"))
    expect_one_of(*v, at("holdMusic"), {"Default", "None"});

  // Given values replace defaults, and unknown members are kept. `account` is left out of this
  // loop because copying it whole would bring in unchecked fields.
  json out = default_preferences();
  for (const auto& [name, value] : prefs.items()) {
    if (name != "account") out[name] = value;
  }
  // Without an account the six empty defaults stay. With one, all six fields are required, though
  // each may be empty, and other fields are dropped.
  if (const json* account = find(prefs, "account")) {
    expect_object(*account, at("account"));
    for (const char* name :
         {"name", "email", "phone", "alternatePhone", "forwardingPhone", "carrier"}) {
      out["account"][name] = expect_string(require(*account, name, at("account")),
                                           member_path(at("account"), name), 0, 320);
    }
  }
  // `holdMusic` is validated above when present but is not part of the normalised preferences.
  out.erase("holdMusic");
  return out;
}

void check_permission_map(const json& map, const std::string& path) {
  if (!map.is_object()) throw Invalid(path, "must be an object");
  // The names are free and only the values are checked, so an empty map passes.
  for (const auto& [name, value] : map.items())
    expect_one_of(value, member_path(path, name), kPermissions);
}

json normalise(const json& document) {
  // Comes before the member lookups, so that a document of another type is reported as such and
  // not as missing "calls".
  expect_object(document, "");
  json out = document;
  out["calls"] = normalise_calls(require(document, "calls", ""));
  check_tasks(require(document, "tasks", ""));

  const json& connections = require(document, "connections", "");
  if (!connections.is_object()) throw Invalid("connections", "must be an object");
  for (const auto& [name, value] : connections.items()) {
    expect_one_of(value, member_path("connections", name), {"Connected", "Disconnected"});
  }
  expect_one_of(require(document, "permission", ""), "permission", kPermissions);
  if (const json* v = find(document, "connectorPermissions"))
    check_permission_map(*v, "connectorPermissions");
  if (const json* v = find(document, "incoming")) {
    expect_one_of(*v, "incoming", {"Answer missed calls", "Answer all calls", "Never answer"});
  }
  if (const json* v = find(document, "notifications")) expect_bool(*v, "notifications");
  if (const json* v = find(document, "memories")) expect_bool(*v, "memories");

  const json* prefs = find(document, "preferences");
  // Only absent preferences get the defaults; a present null reaches `normalise_preferences` and
  // is refused as not being an object.
  out["preferences"] = prefs ? normalise_preferences(*prefs) : default_preferences();
  return out;
}

}  // namespace

Checked check_settings_document(const json& document) {
  return checked([&] { return normalise(document); });
}

}  // namespace qb::domain
