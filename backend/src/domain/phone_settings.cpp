/*
 * Holds the default phone record, the validator built around it and the merge of a partial change.
 * The default record does double duty: its member names are also the list of settings that a
 * record may hold and, with a few exceptions, must hold. The merge lays its layers over one
 * another and then runs the validator on the result, so a patch is judged by the record it leads
 * to and not by itself.
 */
#include "domain/phone_settings.hpp"

#include <algorithm>
#include <set>

#include "domain/phone_numbers.hpp"

namespace qb::domain {

// A member added here becomes required in every record, and records without it turn invalid,
// unless it is also put in kOptional. It also becomes a name that a patch may set.
json default_phone_settings() {
  return {{"version", 1},
          {"businessNumber", ""},
          {"handoffNumber", ""},
          {"country", "US"},
          {"numberType", "local"},
          {"carrier", ""},
          {"method", "forwarding"},
          {"makingCalls", "Always"},
          {"incoming", "Answer missed calls"},
          {"fallback", "reject"},
          {"transfer", "Ask before connecting"},
          {"urgentOnly", true},
          {"blockSpam", true},
          {"quietHours", false},
          {"quietStart", "22:00"},
          {"quietEnd", "07:00"},
          {"timezone", "UTC"},
          {"recordCalls", true},
          {"introduceQuorbell", false},
          {"leaveVoicemail", true},
          {"callbacks", true},
          {"typingSounds", false},
          {"backgroundAudio", "None"},
          {"calendarAccess", false},
          {"calendarBooking", false},
          {"calendarId", "primary"},
          {"appointmentMinutes", 30},
          {"knowledgeIds", json::array()}};
}

namespace {

// Settings a record may leave out. When present they are still checked.
const std::set<std::string, std::less<>> kOptional = {
    "recordCalls", "calendarBooking", "calendarId", "appointmentMinutes", "knowledgeIds"};

void check_number(const json& record, const char* name, const std::string& path) {
  const auto& number =
      expect_string(require(record, name, path), member_path(path, name), 0, SIZE_MAX);
  // e164 gives none for text without a normal form, and none never equals a string, so that is
  // refused. So is a valid number not yet in normal form: "+1 415 555 0142" becomes
  // "+14155550142", which differs from the input.
  if (!number.empty() && e164(number) != number) {
    throw Invalid(member_path(path, name),
                  "must be empty or a number in E.164 form such as +14155550142");
  }
}

}  // namespace

void validate_phone_settings(const json& record, const std::string& path) {
  static const json defaults = default_phone_settings();
  if (!record.is_object()) throw Invalid(path, "must be an object");
  auto at = [&](std::string_view name) { return member_path(path, name); };

  if (const json* hold = find(record, "holdMusic"))
    expect_one_of(*hold, at("holdMusic"), {"Default", "None"});
  for (const auto& [name, value] : record.items()) {
    // These two names are allowed but have no default, so they must be listed here by hand.
    if (!defaults.contains(name) && name != "holdMusic" && name != "knowledgeSelectionRevision") {
      throw Invalid(at(name), "is not a phone setting");
    }
  }
  // Has to run before the direct lookups below: the record is const, and operator[] on a const
  // object must not be given a missing key.
  for (const auto& [name, value] : defaults.items()) {
    if (!record.contains(name) && !kOptional.count(name)) throw Invalid(at(name), "is missing");
  }

  if (!is_integral(record["version"]) || record["version"].get<double>() != 1) {
    throw Invalid(at("version"), "must be 1");
  }
  check_number(record, "businessNumber", path);
  check_number(record, "handoffNumber", path);
  const auto& business = record["businessNumber"].get_ref<const std::string&>();
  // Both numbers are empty or in normal form by now, so comparing the text compares the numbers.
  // Two empty numbers are fine.
  if (!business.empty() && business == record["handoffNumber"].get_ref<const std::string&>()) {
    throw Invalid(at("handoffNumber"), "must differ from the business number");
  }

  expect_one_of(record["country"], at("country"), {"US", "GB", "ID"});
  expect_one_of(record["numberType"], at("numberType"),
                {"local", "national", "toll-free", "mobile"});
  expect_one_of(record["method"], at("method"), {"forwarding", "porting"});
  expect_one_of(record["makingCalls"], at("makingCalls"), {"Always", "Ask each time", "Never"});
  expect_one_of(record["incoming"], at("incoming"),
                {"Answer missed calls", "Answer all calls", "Never answer"});
  expect_one_of(record["fallback"], at("fallback"), {"handoff", "reject"});
  expect_one_of(record["transfer"], at("transfer"),
                {"Ask before connecting", "Connect directly", "Take a message"});
  expect_one_of(record["backgroundAudio"], at("backgroundAudio"),
                {"Default", "None", "office", "Office"});

  for (const char* name : {"urgentOnly", "blockSpam", "quietHours", "introduceQuorbell",
                           "leaveVoicemail", "callbacks", "typingSounds", "calendarAccess"}) {
    expect_bool(record[name], at(name));
  }
  if (const json* v = find(record, "recordCalls")) expect_bool(*v, at("recordCalls"));
  if (const json* v = find(record, "calendarBooking")) {
    // calendarAccess was shown to be a boolean in the loop above, so reading it as one can't
    // throw. Bookings that are off or absent need no calendar access.
    if (expect_bool(*v, at("calendarBooking")) && !record["calendarAccess"].get<bool>()) {
      throw Invalid(at("calendarBooking"), "can only be on together with calendar availability");
    }
  }
  if (const json* v = find(record, "calendarId")) expect_text(*v, at("calendarId"), 1, 1000);
  if (const json* v = find(record, "appointmentMinutes")) {
    expect_integer(*v, at("appointmentMinutes"), 5, 240);
  }
  if (const json* v = find(record, "knowledgeIds")) {
    expect_array(*v, at("knowledgeIds"), 100);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < v->size(); ++i) {
      const auto& id = expect_identifier((*v)[i], element_path(at("knowledgeIds"), i));
      if (!seen.insert(id).second)
        throw Invalid(element_path(at("knowledgeIds"), i), "is listed twice");
    }
  }
  if (const json* v = find(record, "knowledgeSelectionRevision")) {
    expect_identifier(*v, at("knowledgeSelectionRevision"));
  }

  expect_string(record["carrier"], at("carrier"), 0, 200);
  expect_time_zone(record["timezone"], at("timezone"), SIZE_MAX);
  // The two times are not compared, as quiet hours may run past midnight, like the default 22:00
  // to 07:00.
  expect_time_of_day(record["quietStart"], at("quietStart"));
  expect_time_of_day(record["quietEnd"], at("quietEnd"));
}

Checked check_phone_settings(const json& record) {
  return checked([&] {
    validate_phone_settings(record, "");
    // The validator leaves its input alone, so the member is removed from a copy. A record with a
    // valid `holdMusic` is accepted, but the value handed back lacks it.
    json normal = record;
    normal.erase("holdMusic");
    return normal;
  });
}

std::optional<json> merge_phone_patch(const json& current, const json& patch) {
  static const json defaults = default_phone_settings();
  if (!patch.is_object()) return std::nullopt;
  for (const auto& [name, value] : patch.items()) {
    // `holdMusic` and `knowledgeSelectionRevision` have no default, so this test refuses them in a
    // patch too. One such name rejects the whole patch.
    if (name == "version" || !defaults.contains(name)) return std::nullopt;
  }
  json merged = defaults;
  // If `current` is not an object, the defaults stand in for it. update replaces whole members, so
  // a patch with `knowledgeIds` swaps the list and does not add to it.
  if (current.is_object()) merged.update(current);
  merged.update(patch);
  merged.erase("holdMusic");
  for (const char* name : {"businessNumber", "handoffNumber"}) {
    if (!merged[name].is_string()) return std::nullopt;
    const auto& number = merged[name].get_ref<const std::string&>();
    if (!number.empty()) {
      // A number with no normal form stays as typed, and the check at the end then refuses the
      // merge.
      if (auto normal = e164(number)) merged[name] = *normal;
    }
  }
  // Without this, a patch that only turns calendar access off would fail for a record with
  // bookings on, because the validator refuses that pair. A patch that itself asks for access off
  // and bookings on is left alone, and refused.
  if (patch.contains("calendarAccess") && merged["calendarAccess"] == false &&
      !patch.contains("calendarBooking")) {
    merged["calendarBooking"] = false;
  }
  // `merged` can be returned as it is, since the one member the check strips from its own copy was
  // already erased above.
  if (!check_phone_settings(merged).ok()) return std::nullopt;
  return merged;
}

}  // namespace qb::domain
