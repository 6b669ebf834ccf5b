/*
 * Turns one chat message into a reply made of Markdown, progress notes, proposed changes, a
 * question or sources. compose lets understand pick a topic, then a switch either writes an answer
 * or has a drafting function prepare a change, which propose attaches to the reply. Changes are
 * only put forward here, not carried out. A general message is first searched for facts worth
 * noting, then answered from saved knowledge, and last with a general reply. compose_recurring_run
 * writes the report of a scheduled task, and increments cuts finished Markdown into blocks.
 */
#include "sim/assistant/engine.hpp"

#include "domain/voices.hpp"
#include "sim/assistant/calendar_proposals.hpp"
#include "sim/assistant/intent.hpp"
#include "sim/assistant/proposals.hpp"
#include "sim/assistant/replies.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

constexpr const char* kPreviewText =
    "Hi, thanks for calling. I'm your Quorbell assistant. How can I help you today?";

// Gives "" when the object is null or the field is missing or not a string, so compose can read an
// absent intent or agent directly.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The summary is shown in every case. A null payload means nothing could be drafted; then neither
// note nor proposal is added, and the summary is all the user sees.
void propose(Reply& reply, Drafted drafted, const char* note) {
  reply.output += drafted.summary + "\n";
  if (!drafted.payload.is_null()) {
    reply.notes.push_back(note);
    reply.proposals.push_back(std::move(drafted.payload));
  }
}

// Each message changes one setting. Call it for agent topics alone, since the default branch
// treats whatever is left as a phone change.
void agent_settings(Reply& reply, const Context& c, const Understanding& u) {
  json changes = json::object();
  switch (u.topic) {
    case Topic::AgentName:
      changes["name"] = u.value;
      break;
    case Topic::AgentVoice:
      changes["voice"] = u.value;
      break;
    case Topic::AgentSpeed:
      changes["speed"] = u.value;
      break;
    case Topic::AgentNotifications:
      // The value arrives as text and is stored as a boolean; anything other than "true" turns
      // notifications off.
      changes["notifications"] = u.value == "true";
      break;
    case Topic::AgentProactivity:
      changes["proactivity"] = u.value;
      break;
    default:
      changes["phone"] = u.phone_changes;
      break;
  }
  reply.output += "### Agent settings\n\n";
  propose(reply, agent_change(c.agent, changes, c.memories), "Drafting the settings change");
}

// A general message answered from what the agent knows: confirmed facts first, then the saved
// knowledge the message touches. Empty when it knows nothing relevant.
std::string recalled(const Context& c) {
  std::string out;
  auto facts = facts_answering(c.input, c.learned);
  for (const auto& f : facts) out += "- " + f.content + "\n";
  for (const auto& item : knowledge_touching(c.input, c.memories, c.agent_id)) {
    auto content = string_of(item, "content");
    // Longer content is cut to 297 characters plus three dots, 300 in all.
    if (content.size() > 300) content = content.substr(0, 297) + "...";
    // Line breaks become blanks so that the item stays one list entry. An empty line inside it
    // would also make increments split the entry.
    for (auto& ch : content)
      if (ch == '\n' || ch == '\r') ch = ' ';
    out +=
        "- **" + string_of(item, "title") + "**" + (content.empty() ? "" : ": " + content) + "\n";
  }
  // An empty result tells compose to fall back to the general reply.
  if (out.empty()) return out;
  return "### From what I know\n\n" + out +
         "\nThis answer comes from your saved knowledge, read by the local simulated assistant.\n";
}

std::string noticed_reply(const std::vector<NoticedFact>& noticed) {
  std::string out = "### Noted\n\n";
  for (const auto& f : noticed) out += "- " + f.content + "\n";
  // Expects at least one fact; compose checks that before calling.
  out += "\nI suggested " + std::string(noticed.size() == 1 ? "this fact" : "these facts") +
         " under **Knowledge → Learned knowledge**. Confirm them there and I will remember.\n";
  return out;
}

}  // namespace

Reply compose(const Context& c) {
  Reply reply;
  reply.notes.push_back("Reading the request");
  auto u = understand(c.input, c.intent);
  const std::string agent_name = string_of(c.agent, "name");
  // Facts found in the message take over the whole reply and skip the switch. They travel in
  // `reply.noticed`, not as proposals.
  if (u.topic == Topic::General || u.topic == Topic::LearnedFact) {
    reply.noticed = notice_facts(c.input);
    if (!reply.noticed.empty()) {
      reply.notes.push_back("Noting what I learned");
      reply.output = noticed_reply(reply.noticed);
      reply.notes.push_back("Writing the reply");
      return reply;
    }
  }

  switch (u.topic) {
    case Topic::Help:
      reply.output = help_reply(agent_name);
      break;
    case Topic::ListKnowledge:
      reply.notes.push_back("Looking through saved knowledge");
      reply.output = knowledge_reply(c.memories, c.agent_id);
      break;
    case Topic::AgentOverview:
      reply.output = agent_reply(c.agent);
      break;
    case Topic::AgentVoice:
      // No voice named: the user gets a question with the presets to choose from, and no change is
      // drafted yet. Speed below works the same way.
      if (u.value.empty()) {
        reply.output = "### Voice\n\nPick a voice below. Each one can be previewed first.\n";
        json choices = json::array();
        for (auto preset : domain::kVoicePresets) choices.push_back(preset);
        reply.question = {{"question", "Which voice should I use on calls?"},
                          {"choices", choices},
                          {"previewText", kPreviewText}};
        break;
      }
      agent_settings(reply, c, u);
      break;
    case Topic::AgentSpeed:
      if (u.value.empty()) {
        reply.output = "### Speaking speed\n\nHow fast should I speak on calls?\n";
        reply.question = {{"question", "Choose a speaking speed."},
                          {"choices", {"Slow", "Normal", "Fast"}},
                          {"previewText", kPreviewText}};
        break;
      }
      agent_settings(reply, c, u);
      break;
    case Topic::AgentName:
    case Topic::AgentNotifications:
    case Topic::AgentProactivity:
    case Topic::AgentPhone:
      agent_settings(reply, c, u);
      break;
    case Topic::Instructions:
      reply.output = "### Instructions\n\n";
      propose(reply, instructions_change(c.agent, u.value), "Drafting new instructions");
      break;
    case Topic::MemoryAdd:
      reply.output = "### Knowledge\n\n";
      propose(reply, memory_add(u.value), "Drafting knowledge");
      break;
    case Topic::MemoryEdit:
      reply.output = "### Knowledge\n\n";
      propose(reply, memory_edit(c.memories, c.agent_id, u), "Drafting a knowledge update");
      break;
    case Topic::MemoryDelete:
      reply.output = "### Knowledge\n\n";
      propose(reply, memory_delete(c.memories, c.agent_id, u), "Drafting a knowledge deletion");
      break;
    // Reached only if notice_facts found nothing in the message above; the proposal is then made
    // from the value that understand extracted.
    case Topic::LearnedFact:
      propose(reply, learned_fact(c.request_id, u.value), "Noting a learned fact");
      break;
    case Topic::ContactAdd:
      reply.output = "### Contacts\n\n";
      propose(reply, contact_add(c.agent, c.contacts, u), "Drafting a new contact");
      break;
    case Topic::ContactEdit:
      reply.output = "### Contacts\n\n";
      propose(reply, contact_edit(c.agent, c.contacts, u), "Drafting a contact change");
      break;
    case Topic::ContactDelete:
      reply.output = "### Contacts\n\n";
      propose(reply, contact_delete(c.contacts, u), "Drafting a contact deletion");
      break;
    case Topic::ContactsOverview:
      reply.output = contacts_reply(c.contacts);
      break;
    case Topic::TaskCreate:
      reply.output = "### Recurring task\n\n";
      propose(reply, task_create(u), "Drafting a recurring task");
      break;
    case Topic::TaskChange:
      reply.output = "### Recurring task\n\n";
      propose(reply, task_change(c.recurring, u), "Drafting a task change");
      break;
    case Topic::TaskDelete:
      reply.output = "### Recurring task\n\n";
      propose(reply, task_delete(c.recurring, c.agent_id, u), "Drafting a task deletion");
      break;
    case Topic::TaskOverview:
      reply.output = tasks_reply(c.recurring, c.agent_id);
      break;
    case Topic::PhoneCall:
      reply.output = "### Business call\n\n";
      propose(reply, phone_call(c.agent, c.contacts, u), "Preparing the call");
      break;
    case Topic::CallTask: {
      reply.notes.push_back("Searching the local business directory");
      reply.output = "### Call task\n\n";
      // The targets have to be listed before propose, which moves the payload out of `drafted`.
      auto drafted = call_task(c.agent, u);
      if (!drafted.payload.is_null()) {
        json sources = json::array();
        // Each target must carry `name`, `phone` and `sourceUrl` as strings; get throws on any
        // other type.
        for (const auto& t : drafted.payload["targets"]) {
          reply.output += "- **" + t["name"].get<std::string>() + "** · " +
                          t["phone"].get<std::string>() + " · [listing](" +
                          t["sourceUrl"].get<std::string>() + ")\n";
          sources.push_back(t["sourceUrl"]);
        }
        reply.output += "\n";
        // Set only when a task was drafted, so a failed draft leaves the sources untouched.
        reply.sources = sources;
      }
      propose(reply, std::move(drafted), "Grouping the calls into a task");
      break;
    }
    case Topic::Calendar:
      reply.output = "### Calendar\n\n";
      // The last argument is true when the client sent the calendar chat intent, which lowers what
      // the message must contain to add an event. Without an intent it is false.
      propose(reply,
              calendar_change(c.calendar, c.agent, c.memories, c.input, c.today,
                              string_of(c.intent, "type") == "calendar"),
              "Drafting a calendar change");
      break;
    case Topic::General:
      // Saved knowledge wins over the general reply, and the general sources are attached only to
      // the latter.
      if (auto known = recalled(c); !known.empty()) {
        reply.notes.push_back("Looking through saved knowledge");
        reply.output = known;
        break;
      }
      reply.output = general_reply(c.input, c.files.size());
      reply.sources = general_sources();
      break;
  }
  // Each case ends in a break and arrives here, so this stays the last note. The early return
  // above adds the same one itself.
  reply.notes.push_back("Writing the reply");
  return reply;
}

// Carries nothing out: the report repeats the task's own fields and a fixed result line. A missing
// field leaves its place blank.
Reply compose_recurring_run(const Context& c, const json& task) {
  Reply reply;
  reply.notes.push_back("Running a recurring task");
  reply.output = "### " + string_of(task, "title") + "\n\nScheduled run (" +
                 string_of(task, "schedule") + ").\n\n" +
                 "- Instructions: " + string_of(task, "instructions") + "\n" +
                 "- Result: done by the local simulated assistant; no outside party was "
                 "contacted.\n";
  (void)c;
  return reply;
}

std::vector<std::string> increments(const std::string& markdown) {
  // Blocks are separated by an empty line; each increment is one block with its separator.
  std::vector<std::string> out;
  // Joining the increments gives back the input exactly. "### A", an empty line and "Text" become
  // two: the heading with both its line breaks, then "Text". Empty Markdown gives no increments.
  std::size_t start = 0;
  while (start < markdown.size()) {
    auto end = markdown.find("\n\n", start);
    // The + 2 keeps the separator with its block and moves `start` past it, so the search can't
    // find the same one again.
    end = end == std::string::npos ? markdown.size() : end + 2;
    out.push_back(markdown.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace qb::sim::assistant
