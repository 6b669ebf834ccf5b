/*
 * Drafts the action payloads that the subscriber is asked to approve. Each public function takes
 * an Understanding or plain values, finds the stored record if the action concerns one, and
 * returns a payload with a sentence for the reply. When something needed is missing or invalid,
 * the payload is null and the sentence explains why. Nothing is written here: the documents come
 * in as const references, and payloads that change or delete a record carry the state they were
 * drafted from in an "expected..." field.
 */
#include "sim/assistant/proposals.hpp"

#include "domain/phone_numbers.hpp"
#include "domain/phone_settings.hpp"
#include "sim/assistant/directory.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

// Lives at namespace scope because items() returns a reference to it.
const json kNoItems = json::array();

// A document may be null; treating that as an empty list lets the lookups loop without checks. It
// returns a reference, so the pointers from the find_ functions point into the caller's document
// and hold only while that stays alive and unchanged.
const json& items(const json& doc) { return doc.is_array() ? doc : kNoItems; }

// Gives an empty string for a non-object, a missing key or a value of another type, so callers
// need not check the shape of a record first.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool mentions(const json& item, const std::string& needle,
              std::initializer_list<const char*> fields) {
  // An empty needle would be found in every text and so match the first item; the check on `v`
  // below does the same for empty fields.
  if (needle.empty()) return false;
  auto n = lowered(needle);
  for (auto f : fields) {
    auto v = lowered(string_of(item, f));
    // Containment counts in both directions: the needle "Opening Hours" matches the title "Our
    // opening hours" and also the title "Hours".
    if (!v.empty() && (v.find(n) != std::string::npos || n.find(v) != std::string::npos))
      return true;
  }
  return false;
}

const json* find_memory(const json& memories, const std::string& agent_id, const Understanding& u) {
  for (const auto& m : items(memories)) {
    if (string_of(m, "agentId") != agent_id) continue;
    // An id from the chat intent decides alone, with no fallback to the subject. The agent has to
    // match in either case.
    if (!u.memory_id.empty() ? string_of(m, "id") == u.memory_id
                             : mentions(m, u.subject, {"title", "content"}))
      return &m;
  }
  return nullptr;
}

// Three passes from strict to loose, returning the first hit. An exact name goes first so that
// "Ann" is not taken for an "Anna Lee" listed earlier.
const json* find_contact(const json& contacts, const Understanding& u) {
  for (const auto& c : items(contacts)) {
    if (!u.subject.empty() && lowered(string_of(c, "name")) == lowered(u.subject)) return &c;
  }
  for (const auto& c : items(contacts)) {
    if (mentions(c, u.subject, {"name"})) return &c;
  }
  // The number is the last resort, after both name passes. Both sides go through phone_digits, so
  // they are not compared as typed.
  if (!u.phone.empty()) {
    auto digits = domain::phone_digits(u.phone);
    for (const auto& c : items(contacts))
      if (domain::phone_digits(string_of(c, "phone")) == digits) return &c;
  }
  return nullptr;
}

const json* find_task(const json& recurring, const std::string& agent_id, const Understanding& u) {
  for (const auto& t : items(recurring)) {
    // With a task id the agent is not checked. The agent condition belongs only to the search by
    // subject.
    if (!u.task_id.empty() ? string_of(t, "id") == u.task_id
                           : string_of(t, "agentId") == agent_id &&
                                 mentions(t, u.subject, {"title", "instructions"}))
      return &t;
  }
  return nullptr;
}

std::string business_number(const json& agent) {
  // operator[] on a const json needs an existing key, so contains() has to come first.
  if (!agent.is_object() || !agent.contains("phone")) return "";
  return string_of(agent["phone"], "businessNumber");
}

// The starting rule for a contact that has none: calls are answered on all days, all day. The zone
// comes from the agent's phone settings, or "UTC" if those have none.
json default_rule(const json& agent) {
  std::string zone =
      agent.is_object() && agent.contains("phone") ? string_of(agent["phone"], "timezone") : "";
  return {{"days", {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
          {"allDay", true},
          {"start", "09:00"},
          {"end", "17:00"},
          {"timezone", zone.empty() ? "UTC" : zone},
          {"action", "Answer calls"},
          {"assistant", string_of(agent, "name")},
          {"recording", "Don\u2019t record"}};
}

// "Call the supplier and confirm Friday's delivery" -> "Call the supplier and confirm".
std::string short_title(const std::string& text, std::size_t words = 6) {
  std::string out;
  std::size_t count = 0;
  for (char c : qb::text::trim(text)) {
    // Counts blanks, and the sixth one ends the title with the default limit: a text of seven
    // words keeps its first six.
    if (c == ' ' && ++count >= words) break;
    out += c;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ',')) out.pop_back();
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out.empty() ? "Recurring task" : out;
}

// Tidies typed text into a sentence: "the shop opens at 9" becomes "The shop opens at 9." An
// ending "!" or "?" is kept, and empty text stays empty.
std::string sentence(std::string text) {
  text = qb::text::trim(text);
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

}  // namespace

Drafted agent_change(const json& agent, json changes, const json& memories) {
  if (!agent.is_object()) return {nullptr, "I could not find this agent in your workspace."};
  // The whole agent record goes along as `expectedAgent`, so the payload shows which state the
  // change was drafted against.
  json payload = {{"type", "agent"}, {"changes", json::object()}, {"expectedAgent", agent}};
  if (changes.contains("phone")) {
    json patch = changes["phone"];
    json names = json::object();
    // phone_changes_in writes "all" because it does not know the agent's knowledge. Here it
    // becomes the list of ids that belong to this agent.
    if (patch.contains("knowledgeIds") && patch["knowledgeIds"] == "all") {
      patch["knowledgeIds"] = json::array();
      for (const auto& m : items(memories)) {
        if (string_of(m, "agentId") != string_of(agent, "id")) continue;
        patch["knowledgeIds"].push_back(m["id"]);
        // Titles are keyed as "knowledge:" plus the id, which lets the ids in the patch be shown
        // by name.
        names["knowledge:" + string_of(m, "id")] = string_of(m, "title");
      }
    }
    // The merge serves only as a validity check and its result is dropped; the proposal carries
    // the patch, not the complete phone setup.
    if (!domain::merge_phone_patch(agent.value("phone", json(nullptr)), patch)) {
      return {nullptr,
              "That phone change would not give a valid phone setup, so I have not proposed it. "
              "Numbers need the international form, such as `+14155550142`."};
    }
    // Writes the local copy back, since that is where "all" was replaced by real ids.
    changes["phone"] = patch;
    if (!names.empty()) payload["phoneResourceNames"] = names;
  }
  payload["changes"] = changes;
  return {payload, "I have proposed the change below. Nothing changes until you approve it."};
}

Drafted instructions_change(const json& agent, const std::string& instructions) {
  if (!agent.is_object()) return {nullptr, "I could not find this agent in your workspace."};
  return {{{"type", "instructions"},
           {"title", "Replace " + string_of(agent, "name") + "'s instructions?"},
           {"instructions", instructions}},
          "Here are the new instructions I would work from. Approve them to replace the current "
          "ones."};
}

// The title is cut from the raw text and the content is made a sentence: "the shop closes at 6 on
// Sundays" gives the title "The shop closes at 6 on" and the content "The shop closes at 6 on
// Sundays."
Drafted memory_add(const std::string& content) {
  return {{{"type", "memory"},
           {"operation", "add"},
           {"source", "conversation"},
           {"title", short_title(content)},
           {"reason", "You asked me to remember this."},
           {"content", sentence(content)}},
          "I would save this as knowledge."};
}

Drafted memory_edit(const json& memories, const std::string& agent_id, const Understanding& u) {
  const json* m = find_memory(memories, agent_id, u);
  if (!m) return {nullptr, "I could not find that knowledge. Ask me *what do you know* to see it."};
  // The state is written as "confirmed" without reading it from the record. The optional fields
  // below are copied only when the record has them, so a missing field stays missing instead of
  // turning into null.
  json expected = {{"state", "confirmed"}, {"content", string_of(*m, "content")}};
  if (m->contains("shareWithCalls")) expected["shareWithCalls"] = (*m)["shareWithCalls"];
  if (m->contains("fileId")) expected["fileId"] = (*m)["fileId"];
  return {{{"type", "memory"},
           {"operation", "edit"},
           {"source", "conversation"},
           {"title", string_of(*m, "title")},
           {"reason", "You asked me to change this knowledge."},
           {"content", sentence(u.value)},
           {"memoryId", string_of(*m, "id")},
           {"expectedMemory", expected}},
          "I would update **" + string_of(*m, "title") + "** as shown below."};
}

Drafted memory_delete(const json& memories, const std::string& agent_id, const Understanding& u) {
  const json* m = find_memory(memories, agent_id, u);
  if (!m) return {nullptr, "I could not find that knowledge, so there is nothing to delete."};
  json expected = {{"state", "confirmed"}, {"content", string_of(*m, "content")}};
  if (m->contains("fileId")) expected["fileId"] = (*m)["fileId"];
  // `content` is the stored text here, so the subscriber sees what would go; in memory_edit the
  // same field holds the new text.
  return {{{"type", "memory"},
           {"operation", "delete"},
           {"source", "conversation"},
           {"title", string_of(*m, "title")},
           {"reason", "You asked me to forget this."},
           {"content", string_of(*m, "content")},
           {"memoryId", string_of(*m, "id")},
           {"expectedMemory", expected}},
          "I would delete **" + string_of(*m, "title") + "**."};
}

Drafted learned_fact(const std::string& request_id, const std::string& fact) {
  auto content = sentence(fact);
  // Derived from the request id, so composing the same request again gives the same memory id. The
  // hash is cut to 16 hex digits, which makes an id of 24 characters with the prefix.
  auto id = "learned-" + crypto::hex_encode(crypto::sha256(request_id)).substr(0, 16);
  // The operation is "edit" with the expected state "suggested", not "add": the payload refers to
  // a suggested fact under this id. `content` appears twice and must be the same in both places.
  return {{{"type", "memory"},
           {"operation", "edit"},
           {"source", "learned"},
           {"title", "Learned knowledge"},
           {"reason", "You mentioned this in our conversation."},
           {"content", content},
           {"memoryId", id},
           {"expectedMemory",
            {{"state", "suggested"}, {"content", content}, {"shareWithCalls", false}}}},
          "Noted. Shall I remember this for later conversations?"};
}

Drafted contact_add(const json& agent, const json& contacts, const Understanding& u) {
  // A contact cannot be drafted without a valid number, while a missing name is replaced by "New
  // contact" below.
  if (u.phone.empty() || !domain::is_phone_text(u.phone)) {
    return {nullptr,
            "Tell me the contact's name and phone number, for example "
            "*add contact Maya Chen +1 415 555 0142*."};
  }
  auto name = u.subject.empty() ? std::string("New contact") : u.subject;
  (void)contacts;  // a duplicate number is refused when the action runs, against the stored list
  return {{{"type", "contact"},
           {"operation", "add"},
           {"contact", {{"name", name}, {"phone", u.phone}, {"rule", default_rule(agent)}}}},
          "I would add **" + name + "** to your contacts."};
}

Drafted contact_edit(const json& agent, const json& contacts, const Understanding& u) {
  const json* c = find_contact(contacts, u);
  if (!c) return {nullptr, "I could not find that contact."};
  // Only the number can change: the name is the stored one, and an existing rule is kept. Without
  // a new number the stored one is repeated.
  json contact = {{"name", string_of(*c, "name")},
                  {"phone", u.phone.empty() ? string_of(*c, "phone") : u.phone},
                  {"rule", c->contains("rule") ? (*c)["rule"] : default_rule(agent)}};
  // `expectedContact` holds the old name and number, because `contact` may already carry the new
  // number.
  return {
      {{"type", "contact"},
       {"operation", "edit"},
       {"contact", contact},
       {"expectedContact", {{"name", string_of(*c, "name")}, {"phone", string_of(*c, "phone")}}}},
      "I would update **" + string_of(*c, "name") + "**."};
}

Drafted contact_delete(const json& contacts, const Understanding& u) {
  const json* c = find_contact(contacts, u);
  if (!c) return {nullptr, "I could not find that contact."};
  // A missing rule becomes an empty object here, not the default rule, as the contact is about to
  // go.
  json contact = {{"name", string_of(*c, "name")},
                  {"phone", string_of(*c, "phone")},
                  {"rule", c->contains("rule") ? (*c)["rule"] : json::object()}};
  return {
      {{"type", "contact"},
       {"operation", "delete"},
       {"contact", contact},
       {"expectedContact", {{"name", string_of(*c, "name")}, {"phone", string_of(*c, "phone")}}}},
      "I would delete **" + string_of(*c, "name") + "** from your contacts."};
}

Drafted task_create(const Understanding& u) {
  // A message with only a schedule has no task text. "Check in and report back" then serves as
  // both instructions and title.
  auto instructions = sentence(u.value.empty() ? "Check in and report back" : u.value);
  return {{{"type", "recurring"},
           {"operation", "create"},
           {"title", short_title(u.value.empty() ? instructions : u.value)},
           {"instructions", instructions},
           {"schedule", u.schedule}},
          "I would schedule this recurring task: **" + u.schedule + "**."};
}

Drafted task_change(const json& recurring, const Understanding& u) {
  Understanding lookup = u;
  // The empty agent id is enough because understand() sets TaskChange only together with a task
  // id, and find_task does not look at the agent then.
  const json* t = find_task(recurring, "", lookup);
  if (!t) return {nullptr, "I could not find that recurring task."};
  // "Move it to every Friday" changes the schedule only; a longer sentence is new instructions.
  std::string instructions = string_of(*t, "instructions");
  auto rest = lowered(u.value);
  // Words are counted as blanks plus one. "Move it to every Friday" leaves "move it to" once the
  // schedule is taken out: two blanks, three words, so only the schedule changes.
  std::size_t words = rest.empty() ? 0 : 1;
  for (char c : rest) words += c == ' ' ? 1 : 0;
  bool reschedule_only = words <= 4 || rest.rfind("change", 0) == 0 || rest.rfind("move", 0) == 0 ||
                         rest.rfind("make it", 0) == 0 || rest.rfind("run it", 0) == 0 ||
                         rest.rfind("reschedule", 0) == 0;
  // The old instructions survive only if the message is short or opens like a move and also names
  // a schedule. With no schedule, any text left becomes the new instructions.
  if (!(reschedule_only && !u.schedule.empty()) && !u.value.empty())
    instructions = sentence(u.value);
  // The full stored task goes along as `expectedTask`, and the old schedule is repeated if no new
  // one was given.
  return {{{"type", "recurring"},
           {"operation", "update"},
           {"title", string_of(*t, "title")},
           {"instructions", instructions},
           {"schedule", u.schedule.empty() ? string_of(*t, "schedule") : u.schedule},
           {"taskId", string_of(*t, "id")},
           {"expectedTask", *t}},
          "I would change **" + string_of(*t, "title") + "** as shown below."};
}

// Unlike a change, a deletion can name the task by its title, so the agent id is needed to keep
// the search to this agent's tasks.
Drafted task_delete(const json& recurring, const std::string& agent_id, const Understanding& u) {
  const json* t = find_task(recurring, agent_id, u);
  if (!t) return {nullptr, "I could not find that recurring task."};
  return {{{"type", "recurring"},
           {"operation", "delete"},
           {"title", string_of(*t, "title")},
           {"instructions", string_of(*t, "instructions")},
           {"schedule", string_of(*t, "schedule")},
           {"taskId", string_of(*t, "id")},
           {"expectedTask", *t}},
          "I would delete **" + string_of(*t, "title") + "** and stop its schedule."};
}

Drafted phone_call(const json& agent, const json& contacts, const Understanding& u) {
  // A typed number takes precedence over a contact. If it cannot be put into E.164 form, it is
  // used as typed.
  std::string to = u.phone.empty() ? "" : domain::e164(u.phone).value_or(u.phone);
  std::string who = to;
  // Reached only without a typed number, so the contact is found by name. The reply then shows
  // that name, while the payload still holds the number.
  if (to.empty()) {
    if (const json* c = find_contact(contacts, u)) {
      to = domain::e164(string_of(*c, "phone")).value_or(string_of(*c, "phone"));
      who = string_of(*c, "name");
    }
  }
  if (to.empty()) {
    return {nullptr, "Whom should I call? Give me a phone number or the name of a saved contact."};
  }
  auto purpose =
      u.purpose.empty() ? std::string("Follow up on your request.") : sentence(u.purpose);
  return {{{"type", "phone-call"},
           {"to", to},
           {"businessNumber", business_number(agent)},
           {"purpose", purpose}},
          "I can call **" + who + "** for you once you approve."};
}

Drafted call_task(const json& agent, const Understanding& u) {
  // `count` is 0 unless the message set it, so at least one business is requested. The location
  // plays no part in this lookup.
  auto found = businesses(u.trade, std::max<std::size_t>(1, u.count));
  if (found.empty()) return {nullptr, "The local directory lists no such businesses."};
  // Compares with the exact text that understand() writes into `purpose`; changing the wording
  // there without changing it here would turn every quote request into a plain call task.
  bool quotes = u.purpose == "Ask for a quote";
  json targets = json::array();
  for (const auto& b : found) {
    targets.push_back({{"name", b.name},
                       {"phone", b.phone},
                       {"sourceUrl", b.source_url},
                       {"purpose", u.purpose}});
  }
  // The trade is singular and the plural just adds "s". Title and reply use the number found, not
  // the number asked for: three hits for "plumber" with quotes give "Quotes from 3 plumbers".
  std::string plural = u.trade + (found.size() == 1 ? "" : "s");
  json payload = {{"type", "call-task"},
                  {"title", std::string(quotes ? "Quotes from " : "Call ") +
                                std::to_string(found.size()) + " " + plural},
                  {"goal", sentence(u.value)},
                  {"businessNumber", business_number(agent)},
                  {"targets", targets},
                  {"retryPolicy", "retry-once"}};
  // The key is left out, not sent empty, when the message named no place.
  if (!u.location.empty()) payload["location"] = u.location;
  return {payload, "I found " + std::to_string(found.size()) + " " + plural +
                       " in the local directory and grouped the calls into one task."};
}

}  // namespace qb::sim::assistant
