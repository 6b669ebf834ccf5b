// The document cases shared with the interface's validator tests (testdata/documents/ at the
// repository root): the service accepts exactly what the client can read, normalised alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "domain/contacts_document.hpp"
#include "domain/memories_document.hpp"
#include "domain/phone_numbers.hpp"
#include "domain/phone_settings.hpp"
#include "domain/recurring_document.hpp"
#include "domain/settings_document.hpp"
#include "domain/workspace_document.hpp"

namespace qb::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// `kind` is the file name without its extension. A missing file throws, which fails the test
// instead of letting it pass with no cases.
json load(const std::string& kind) {
  std::ifstream in(fs::path(QUORBELL_DOCUMENT_CASES) / (kind + ".json"));
  if (!in) throw std::runtime_error("no case file for " + kind);
  return json::parse(in);
}

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The base document with the case's edits: ["set", pointer, value], ["drop", pointer] and
// ["repeat", pointer, text, times] (the text repeated, for long values).
json edited(json doc, const json& edits) {
  // The edits run in order, each on the result of the one before. `doc` is a copy, so the base in
  // the table stays as it was for the next case.
  for (const auto& edit : edits) {
    const std::string op = edit[0];
    json::json_pointer pointer(edit[1].get<std::string>());
    if (op == "drop") {
      json& parent = doc[pointer.parent_pointer()];
      if (parent.is_array()) {
        // The last part of a pointer is text, while an array is erased by index: dropping
        // `/agents/1` removes element 1 and moves later elements down, which edits after it must
        // allow for.
        parent.erase(std::stoul(pointer.back()));
      } else {
        parent.erase(pointer.back());
      }
    } else if (op == "set") {
      doc[pointer] = edit[2];
    } else if (op == "repeat") {
      doc[pointer] = repeat(edit[2].get<std::string>(), edit[3].get<std::size_t>());
    } else {
      // A misspelt edit fails the test, since skipping it quietly would check the unedited
      // document.
      ADD_FAILURE() << "unknown edit " << op;
    }
  }
  return doc;
}

// `check` takes a json document and returns a result with `ok()`, `error` and `value`. The
// assertions before the loop leave this function; inside it, failures are recorded and the
// remaining cases still run.
template <class Validator>
void run_document_cases(const std::string& kind, Validator check) {
  json table = load(kind);
  ASSERT_EQ(table["kind"], kind);
  // The base has to pass unedited, or a case could be refused for a fault of the base instead of
  // its own edit.
  auto base = check(table["base"]);
  ASSERT_TRUE(base.ok()) << base.error;
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(kind + ": " + c["name"].get<std::string>());
    auto result = check(edited(table["base"], c["edits"]));
    if (!c["accept"].get<bool>()) {
      if (result.ok()) {
        ADD_FAILURE() << "accepted";
        continue;
      }
      // The expected error is optional and only needs to be part of the message.
      if (c.contains("error")) {
        EXPECT_NE(result.error.find(c["error"].get<std::string>()), std::string::npos)
            << result.error;
      }
      continue;
    }
    if (!result.ok()) {
      ADD_FAILURE() << result.error;
      continue;
    }
    // Both members are optional; without them a case only checks that the document is accepted.
    const json normalised = c.value("normalised", json::object());
    const json dropped = c.value("dropped", json::array());
    for (const auto& [pointer, value] : normalised.items()) {
      json::json_pointer p(pointer);
      // A member missing from the result reads as null here, so it fails against any other
      // expected value.
      EXPECT_EQ(result.value->value(p, json()), value) << pointer;
    }
    for (const auto& pointer : dropped) {
      // The member must be gone, not merely null.
      EXPECT_FALSE(result.value->contains(json::json_pointer(pointer.get<std::string>())))
          << pointer;
    }
  }
}

TEST(DocumentCases, Workspace) {
  run_document_cases("workspace", domain::check_workspace_document);
}
// The case file and its kind are called "product", the key the settings document is stored under.
TEST(DocumentCases, Settings) { run_document_cases("product", domain::check_settings_document); }
TEST(DocumentCases, Contacts) { run_document_cases("contacts", domain::check_contacts_document); }
TEST(DocumentCases, Recurring) {
  run_document_cases("recurring", domain::check_recurring_document);
}
TEST(DocumentCases, Memories) { run_document_cases("memories", domain::check_memories_document); }
TEST(DocumentCases, PhoneSettings) {
  run_document_cases("phone-settings", domain::check_phone_settings);
}

// Has its own loop because `e164` takes text and returns an optional, with no document to edit. A
// null `normal` means the typed text must be refused.
TEST(DocumentCases, PhoneNumbers) {
  json table = load("phone-numbers");
  ASSERT_EQ(table["kind"], "phone-number");
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto normal = domain::e164(c["typed"].get<std::string>());
    if (c["normal"].is_null()) {
      EXPECT_FALSE(normal.has_value()) << *normal;
    } else {
      // The placeholder turns a wrongly refused number into a readable mismatch instead of an
      // access to an empty optional.
      EXPECT_EQ(normal.value_or("(none)"), c["normal"].get<std::string>());
    }
  }
}

// Every case file is run by one of the tests above.
TEST(DocumentCases, EveryFileHasItsTest) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(QUORBELL_DOCUMENT_CASES)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path().stem().string());
  }
  // Directory order is unspecified, so the names are sorted to match the alphabetical list below.
  // A new case file fails here until it is added to that list.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"contacts", "memories", "phone-numbers", "phone-settings",
                                      "product", "recurring", "workspace"}));
}

}  // namespace
}  // namespace qb::test
