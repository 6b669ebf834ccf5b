/*
 * Builds Markdown replies from fixed wording, filling in names, counts and table rows from the
 * JSON documents passed in. The list replies filter by agent, collect rows first and choose
 * between a table and a "nothing yet" text by whether there are any. Fields are read through a
 * tolerant lookup, and table values are flattened so that they cannot break the row layout.
 * Nothing here changes a document; the example phrasings only tell the user what to type next.
 */
#include "sim/assistant/replies.hpp"

#include "sim/assistant/directory.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

// Gives an empty string when the value is not an object, the field is absent or it holds something
// other than a string, so callers can pass null documents without checking.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps table cells on one line and free of the column separator.
std::string cell(std::string text) {
  for (auto& c : text)
    if (c == '|' || c == '\n' || c == '\r') c = ' ';
  // 77 bytes plus three dots bring a shortened cell to exactly 80.
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

}  // namespace

std::string help_reply(const std::string& agent_name) {
  std::string trades;
  // The local string hides the function of the same name, hence the qualified call. The separator
  // goes before each entry except the first, so the list has no trailing comma.
  for (const auto& t : assistant::trades()) trades += (trades.empty() ? "" : ", ") + t;
  return "## What I can do\n\n"
         "I am " +
         (agent_name.empty() ? std::string("your assistant") : agent_name) +
         ", running as the **local simulated assistant** of this Quorbell service. I work on this "
         "computer only and understand a fixed set of phrasings.\n\n"
         "| Area | Try saying |\n"
         "|---|---|\n"
         "| Profile | *rename yourself to Ava*, *change your voice*, *speak faster* |\n"
         "| Phone | *set the business number to +1 415 555 0142*, *turn on calendar booking* |\n"
         "| Instructions | *new instructions: greet callers by name* |\n"
         "| Knowledge | *remember that we close at 6 pm*, *forget opening hours* |\n"
         "| Contacts | *add contact Maya Chen +1 415 555 0142* |\n"
         "| Calendar | *add Dentist check-up tomorrow at 10 to my calendar*, *share my calendar "
         "with sam@example.com* |\n"
         "| Recurring tasks | *every Monday at 9 call the supplier to confirm delivery* |\n"
         "| Calls | *call +1 415 555 0199 to confirm the order*, *call three plumbers for quotes* "
         "|\n\n"
         "Every change I propose waits for your approval.\n\n"
         "The local business directory lists " +
         trades + ".\n";
}

std::string general_reply(const std::string& input, std::size_t attached_files) {
  // 197 bytes plus the dots make 200, so input of up to 200 bytes is quoted in full.
  std::string quoted = input.size() > 200 ? input.substr(0, 197) + "..." : input;
  // The quote sits in a single-backtick code span. A backtick in the input would close it early,
  // and a blank line would end the paragraph around it.
  for (auto& c : quoted)
    if (c == '\n' || c == '`') c = ' ';
  std::string out =
      "### Here is what I understood\n\n"
      "You wrote: `" +
      quoted +
      "`\n\n"
      "I am the local simulated assistant, so I cannot look things up on the internet. Here is "
      "how I would approach it:\n\n"
      "1. **Clarify** the outcome you want.\n"
      "2. **Gather** what your knowledge and contacts already say.\n"
      "3. **Act** through a proposal that you approve.\n\n";
  // With no files the sentence is left out instead of reporting zero.
  if (attached_files > 0) {
    out += "I received " + std::to_string(attached_files) +
           (attached_files == 1 ? " file" : " files") +
           " with this message and keep them with this agent.\n\n";
  }
  out +=
      "- Say *help* to see the phrasings I understand.\n"
      "- Read more in the [Quorbell help pages](https://help.quorbell.example/assistant).\n";
  return out;
}

// The first entry is the page general_reply links to in its text, so change both together.
json general_sources() {
  return json::array({"https://help.quorbell.example/assistant",
                      "https://help.quorbell.example/assistant/phrasings"});
}

std::string knowledge_reply(const json& memories, const std::string& agent_id) {
  std::string rows;
  if (memories.is_array()) {
    for (const auto& m : memories) {
      // An entry without a string agentId reads as "", so it is skipped for any non-empty agent
      // id.
      if (string_of(m, "agentId") != agent_id) continue;
      rows += "| " + cell(string_of(m, "title")) + " | " + cell(string_of(m, "kind")) + " | " +
              cell(string_of(m, "content")) + " |\n";
    }
  }
  // Tests the collected rows, not the document, so an agent without items gets the hint even when
  // other agents have some.
  if (rows.empty()) {
    return "### Knowledge\n\nI have no saved knowledge yet. Say *remember that ...* to add some.\n";
  }
  return "### Knowledge\n\n| Title | Kind | Content |\n|---|---|---|\n" + rows;
}

std::string contacts_reply(const json& contacts) {
  // Counts every entry of the array, with no filter by agent. A document that is not an array
  // counts as 0, which reads "0 contacts"; only 1 takes the singular.
  std::size_t n = contacts.is_array() ? contacts.size() : 0;
  return "### Contacts\n\nYou have " + std::to_string(n) + (n == 1 ? " contact" : " contacts") +
         ". I can add, edit or delete one:\n\n"
         "- *add contact Maya Chen +1 415 555 0142*\n"
         "- *change contact Maya Chen to +1 415 555 0188*\n"
         "- *delete contact Maya Chen*\n";
}

std::string tasks_reply(const json& recurring, const std::string& agent_id) {
  std::string rows;
  if (recurring.is_array()) {
    for (const auto& t : recurring) {
      if (string_of(t, "agentId") != agent_id) continue;
      rows += "| " + cell(string_of(t, "title")) + " | " + cell(string_of(t, "schedule")) + " |\n";
    }
  }
  std::string out = "### Recurring tasks\n\n";
  // The extra newline after the rows leaves a blank line that ends the table. Without it, Markdown
  // would take the next paragraph as another row.
  out += rows.empty() ? std::string("There are no recurring tasks yet.\n\n")
                      : "| Task | Schedule |\n|---|---|\n" + rows + "\n";
  out +=
      "Tell me what to do and when, for example:\n\n"
      "```text\nevery Monday at 9 call the supplier to confirm delivery\n```\n";
  return out;
}

// A null agent still gives a usable reply, headed "This agent" with blank values. The name is a
// heading, not a table cell, so it does not go through cell().
std::string agent_reply(const json& agent) {
  return "### " +
         (string_of(agent, "name").empty() ? std::string("This agent") : string_of(agent, "name")) +
         "\n\n| Setting | Value |\n|---|---|\n"
         "| Voice | " +
         cell(string_of(agent, "voice")) +
         " |\n"
         "| Speaking speed | " +
         cell(string_of(agent, "speed")) +
         " |\n"
         "| Proactivity | " +
         cell(string_of(agent, "proactivity")) +
         " |\n\n"
         "What would you like to change? For example *change your voice*, *speak slower* or "
         "*set the business number to +1 415 555 0142*.\n";
}

}  // namespace qb::sim::assistant
