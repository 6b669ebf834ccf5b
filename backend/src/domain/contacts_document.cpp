/*
 * Checks the contact list in two passes and returns a changed copy. The first pass checks each
 * contact and its rule by itself while collecting the ids and phone digits seen so far. The second
 * needs the complete id set to judge transfer targets, and reads members directly because the
 * first has proved their presence and type. Problems are thrown as Invalid with the path of the
 * member, and the public function turns the run into a Checked.
 */
#include "domain/contacts_document.hpp"

#include <map>
#include <set>

#include "domain/phone_numbers.hpp"

namespace qb::domain {

namespace {

constexpr std::size_t kMaxContacts = 1000;
constexpr const char* kDontRecord = "Don\u2019t record";  // with a typographic apostrophe

const std::initializer_list<std::string_view> kDefaultOnOff = {"Default", "On", "Off"};

void check_rule(const json& rule, const std::string& path) {
  auto at = [&](std::string_view name) { return member_path(path, name); };
  expect_object(rule, path);
  const json& days = expect_array(require(rule, "days", path), at("days"), 7);
  if (days.empty()) throw Invalid(at("days"), "must hold at least one day");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto& day = expect_one_of(
        days[i], element_path(at("days"), i),
        {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
    // insert reports false for a day already in the set, so the second of two equal days is the
    // one named in the error.
    if (!seen.insert(day).second) throw Invalid(element_path(at("days"), i), "is listed twice");
  }
  bool all_day = expect_bool(require(rule, "allDay", path), at("allDay"));
  const auto& start = expect_time_of_day(require(rule, "start", path), at("start"));
  const auto& end = expect_time_of_day(require(rule, "end", path), at("end"));
  // Only equal times are refused, so a rule from 22:00 to 06:00 passes. An all-day rule may have
  // equal times, but both must still be present and well formed.
  if (!all_day && start == end)
    throw Invalid(at("end"), "must differ from the start unless the rule is all day");
  expect_time_zone(require(rule, "timezone", path), at("timezone"), 100);
  expect_one_of(require(rule, "action", path), at("action"), {"Answer calls", "Block calls"});
  expect_string(require(rule, "assistant", path), at("assistant"), 1, 100);
  expect_string(require(rule, "transfer", path), at("transfer"), 1,
                100);  // checked against the list below
  expect_one_of(require(rule, "messages", path), at("messages"),
                {"Default", "Never", "Ask each time", "Always"});
  expect_one_of(require(rule, "recording", path), at("recording"),
                {"Default", "Record", kDontRecord});
  expect_one_of(require(rule, "typing", path), at("typing"), kDefaultOnOff);
  expect_one_of(require(rule, "voicemail", path), at("voicemail"), kDefaultOnOff);
  expect_one_of(require(rule, "callbacks", path), at("callbacks"), kDefaultOnOff);
  expect_one_of(require(rule, "music", path), at("music"), {"Default", "Calm instrumental", "Off"});
  expect_one_of(require(rule, "background", path), at("background"),
                {"Default", "Office ambience", "Off"});
}

json normalise(const json& document) {
  expect_array(document, "contacts", kMaxContacts);
  std::set<std::string> ids;
  std::map<std::string, std::size_t> phones;  // digits -> first contact with them
  for (std::size_t i = 0; i < document.size(); ++i) {
    std::string path = element_path("contacts", i);
    const json& contact = expect_object(document[i], path);
    const auto& id = expect_identifier(require(contact, "id", path), member_path(path, "id"));
    if (!ids.insert(id).second)
      throw Invalid(member_path(path, "id"), "is used by another contact");
    expect_text(require(contact, "name", path), member_path(path, "name"), 1, 100);
    const auto& phone =
        expect_string(require(contact, "phone", path), member_path(path, "phone"), 1, 30);
    if (!is_phone_text(phone)) {
      throw Invalid(member_path(path, "phone"), "must be a phone number with 7 to 15 digits");
    }
    // Comparing digits alone catches one number typed in two ways: "+1 (415) 555-0142" and
    // "14155550142" both give 14155550142. emplace keeps the entry already there, so on a clash
    // `it->second` is the index of the earlier contact, which the message names.
    auto [it, fresh] = phones.emplace(phone_digits(phone), i);
    if (!fresh) {
      throw Invalid(member_path(path, "phone"),
                    "is the number of " + element_path("contacts", it->second) + " too");
    }
    check_rule(require(contact, "rule", path), member_path(path, "rule"));
  }

  json out = document;
  // This can't be merged into the first loop: contact 0 may transfer to contact 5, whose id is not
  // in the set until the first loop has ended.
  for (std::size_t i = 0; i < document.size(); ++i) {
    std::string path = member_path(member_path(element_path("contacts", i), "rule"), "transfer");
    const auto& transfer = document[i]["rule"]["transfer"].get_ref<const std::string&>();
    // A contact's own id is in the set as well, so it has to be ruled out separately; otherwise a
    // contact could transfer to itself.
    bool other_contact = ids.count(transfer) && transfer != document[i]["id"].get<std::string>();
    if (transfer != "Off" && transfer != "Me" && !other_contact) {
      throw Invalid(path, "must be \"Off\", \"Me\" or the id of another contact");
    }
    // Changes the copy, not the input. A rule sent with "Record" or "Default" is therefore
    // accepted but does not keep that choice.
    out[i]["rule"]["recording"] = kDontRecord;
  }
  return out;
}

}  // namespace

Checked check_contacts_document(const json& document) {
  return checked([&] { return normalise(document); });
}

}  // namespace qb::domain
