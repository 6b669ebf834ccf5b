// The knowledge document (`memories`) and the recurring tasks document.

#include <gtest/gtest.h>

#include "document_support.hpp"
#include "domain/memories_document.hpp"
#include "domain/recurring_document.hpp"

namespace qb::test {
namespace {

using domain::check_memories_document;
using domain::check_recurring_document;

// Both tests start from a valid two-entry array and run a table of small edits through the checker
// for that document. Each edit names its target by JSON pointer, so "/1/id" changes the id of the
// second entry. The last column is the error expected, which begins with the path of the offending
// field, and an empty string means the edited document is still accepted. Limits are tested in
// pairs where both sides matter, such as a title of 200 characters accepted and one of 201
// refused.
TEST(RecurringDocument, ValidationTable) {
  run_cases(json::array({recurring_task("r1", "a1"), recurring_task("r2", "a2")}), {
      {"ids repeat", {set("/1/id", "r1")}, "recurring[1].id"},
      {"an agent id with a slash", {set("/0/agentId", "a/1")}, "recurring[0].agentId"},
      {"a title of 200 characters", {set("/0/title", std::string(200, 't'))}, ""},
      {"a title of 201 characters", {set("/0/title", std::string(201, 't'))}, "recurring[0].title"},
      {"a blank title", {set("/0/title", " \t")}, "recurring[0].title"},
      {"instructions of 10000 characters", {set("/0/instructions", std::string(10000, 'i'))}, ""},
      {"instructions of 10001 characters", {set("/0/instructions", std::string(10001, 'i'))}, "recurring[0].instructions"},
      {"empty schedule", {set("/0/schedule", "")}, "recurring[0].schedule"},
      {"schedule of 501 characters", {set("/0/schedule", std::string(501, 's'))}, "recurring[0].schedule"},
      {"schedule missing", {drop("/0/schedule")}, "recurring[0].schedule is missing"},
      {"an entry that is no object", {set("/1", "r2")}, "recurring[1]"},
  }, check_recurring_document);
  // The ids run from r0 to r1000 and are all different, so the refusal comes from the number of
  // entries and not from the rule on repeated ids.
  json many = json::array();
  for (int i = 0; i < 1001; ++i) many.push_back(recurring_task("r" + std::to_string(i), "a1"));
  EXPECT_FALSE(check_recurring_document(many).ok());
}

TEST(MemoriesDocument, ValidationTable) {
  // Entry 0 is a text and entry 1 a file because the rules depend on the kind: a text needs
  // content that isn't blank and must not carry a fileId, while a file may have empty content but
  // must have a fileId.
  run_cases(json::array({knowledge("k1", "a1"), knowledge_file("k2", "a1", "f1")}), {
      {"ids repeat", {set("/1/id", "k1")}, "memories[1].id"},
      {"kind unknown", {set("/0/kind", "Note")}, "memories[0].kind"},
      {"a blank text", {set("/0/content", "  ")}, "memories[0].content"},
      {"a file with empty content", {set("/1/content", "")}, ""},
      {"a file without fileId", {drop("/1/fileId")}, "memories[1].fileId is missing"},
      {"a text with a fileId", {set("/0/fileId", "f1")}, "memories[0].fileId"},
      {"a fileId with a space", {set("/1/fileId", "f 1")}, "memories[1].fileId"},
      {"a title of 255 characters", {set("/0/title", std::string(255, 't'))}, ""},
      {"a title of 256 characters", {set("/0/title", std::string(256, 't'))}, "memories[0].title"},
      {"content of 100001 characters", {set("/0/content", std::string(100001, 'c'))}, "memories[0].content"},
      {"shareWithCalls absent", {drop("/0/shareWithCalls")}, ""},
      {"shareWithCalls as text", {set("/0/shareWithCalls", "yes")}, "memories[0].shareWithCalls"},
      {"agentId missing", {drop("/0/agentId")}, "memories[0].agentId is missing"},
  }, check_memories_document);
}

}  // namespace
}  // namespace qb::test
