/*
 * Turns one chat message, and the optional intent sent with it, into an Understanding: a topic
 * plus the pieces of text that topic needs. understand() runs a fixed series of phrase tests and
 * returns at the first hit, so their order is part of the behaviour. The tests read a lower-cased
 * copy, while names, values and purposes are cut from the original text to keep its spelling.
 * Helpers for schedules, phone numbers, voices, speeds and phone settings return an empty optional
 * when they find nothing, which lets the next test have its turn. A message that matches no test
 * keeps the topic General.
 */
#include "sim/assistant/intent.hpp"

#include <array>
#include <cctype>
#include <regex>

#include "domain/voices.hpp"
#include "sim/assistant/directory.hpp"
#include "util/text.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

// Plain substring search without word boundaries. A phrase that must end a word carries a trailing
// blank: "stop " is not found in "stopped".
bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

template <std::size_t N>
bool has_any(const std::string& s, const std::array<const char*, N>& words) {
  for (auto w : words)
    if (has(s, w)) return true;
  return false;
}

// The text after the first of `markers`, trimmed of blanks and a leading ":".
std::optional<std::string> after(const std::string& text, const std::string& lower,
                                 std::initializer_list<const char*> markers) {
  // Markers are tried in the order given, not by their position in the text, so a longer marker
  // must precede its own prefix. With "remember " ahead of "remember that ", the word "that" would
  // stay in the remembered fact.
  for (auto m : markers) {
    auto at = lower.find(m);
    if (at == std::string::npos) continue;
    // The position comes from `lower` but cuts `text`, so the two must line up byte for byte.
    auto rest = text.substr(at + std::char_traits<char>::length(m));
    rest = qb::text::trim(rest);
    while (!rest.empty() && (rest.front() == ':' || rest.front() == ','))
      rest = qb::text::trim(rest.substr(1));
    while (!rest.empty() && (rest.back() == '.' || rest.back() == '!')) rest.pop_back();
    // A marker with nothing behind it does not count as a hit; the next marker is tried instead.
    if (!rest.empty()) return rest;
  }
  return std::nullopt;
}

// The number must be spelled exactly as in the text. find_phone returns it as typed, so its result
// can be passed straight in. Only the first occurrence is removed.
std::string strip_phone(std::string text, const std::string& phone) {
  if (!phone.empty()) {
    auto at = text.find(phone);
    if (at != std::string::npos) text.erase(at, phone.size());
  }
  return text;
}

// A name: the words left after removing filler words and the phone number.
std::string name_in(const std::string& text, std::initializer_list<const char*> fillers) {
  std::string out = text;
  for (auto f : fillers) {
    // Fillers must be lower case and not empty: an empty one would be found at position 0 for
    // ever. Longer phrases go first in the list, because removing "contact" before "the contact"
    // would leave "the" in the name.
    std::string word = f;
    for (auto at = qb::text::to_lower(out).find(word); at != std::string::npos;
         at = qb::text::to_lower(out).find(word)) {
      out.erase(at, word.size());
    }
  }
  // Punctuation becomes a blank, and runs of blanks then shrink to one. "Delete the contact Maya,
  // Chen" ends up as "Maya Chen".
  std::string cleaned;
  for (char c : out) cleaned += (c == ',' || c == ':' || c == '.' || c == '\'') ? ' ' : c;
  std::string squeezed;
  for (char c : qb::text::trim(cleaned)) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  // The apostrophe was turned into a blank above, so a possessive "Maya's" is now "Maya s"; this
  // drops the leftover " s".
  if (squeezed.size() >= 2 && lowered(squeezed).substr(squeezed.size() - 2) == " s")
    squeezed.resize(squeezed.size() - 2);
  return title_case(qb::text::trim(squeezed));
}

// How many businesses a call task should cover. A digit from 1 to 6 wins over a number word, and 3
// is used when neither is present.
std::size_t number_word(const std::string& lower) {
  static const std::array<std::pair<const char*, std::size_t>, 10> words = {{{"two ", 2},
                                                                             {"three ", 3},
                                                                             {"four ", 4},
                                                                             {"five ", 5},
                                                                             {"six ", 6},
                                                                             {"a few ", 3},
                                                                             {"several ", 4},
                                                                             {"some ", 3},
                                                                             {"a couple of ", 2},
                                                                             {"one ", 1}}};
  std::smatch m;
  // A letter must follow the digit and its blank, so "find 4 plumbers" gives 4 while the 1 in "+1
  // 415 555 0142" is not taken for a count.
  if (std::regex_search(lower, m, std::regex(R"(\b([1-6])\s+[a-z])"))) {
    return static_cast<std::size_t>(std::stoi(m[1]));
  }
  for (const auto& [w, n] : words)
    if (has(lower, w)) return n;
  return 3;
}

// "every monday at 9", "daily at 08:00", "each weekday morning", "every 2 hours".
std::optional<std::pair<std::string, std::string>> schedule_in(const std::string& text) {
  // "weekday" has to stand before "week" in the alternatives. Everything after the unit is
  // optional, so with "week" first the match for "every weekday" would end there and leave "day"
  // in the remaining text.
  static const std::regex pattern(
      R"(\b((every|each)\s+(\d+\s+)?(day|weekday|week|month|morning|evening|hour|hours|minutes|monday|tuesday|wednesday|thursday|friday|saturday|sunday)s?(\s+(morning|evening|afternoon))?(\s+at\s+\d{1,2}(:\d{2})?\s*(am|pm)?)?|(daily|weekly|monthly|hourly)(\s+at\s+\d{1,2}(:\d{2})?\s*(am|pm)?)?))",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  auto schedule = qb::text::trim(m.str(1));
  // What surrounds the schedule is joined and becomes the task text. "every monday at 9 send the
  // report" gives the schedule "Every monday at 9" and the rest "send the report". The rest is
  // empty if the message holds only a schedule.
  auto rest = qb::text::trim(m.prefix().str() + " " + m.suffix().str());
  while (!rest.empty() && (rest.front() == ',' || rest.front() == ':'))
    rest = qb::text::trim(rest.substr(1));
  schedule[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(schedule[0])));
  return std::make_pair(schedule, rest);
}

// Returns the spelling from kVoicePresets, not the typed one. If a message holds several preset
// names, the order of that list decides.
std::optional<std::string> voice_named(const std::string& lower) {
  for (auto preset : domain::kVoicePresets) {
    if (has(lower, lowered(std::string(preset)).c_str())) return std::string(preset);
  }
  return std::nullopt;
}

std::optional<std::string> speed_named(const std::string& lower) {
  // The bare words "slow", "fast" and "normal" count only as the whole message, since they also
  // turn up in other words and sentences: "breakfast" contains "fast". Comparatives such as
  // "slower" may stand anywhere.
  if (lower == "slow" || has(lower, "slower") || has(lower, "more slowly")) return "0.9";
  if (lower == "fast" || has(lower, "faster") || has(lower, "more quickly")) return "1.1";
  if (lower == "normal" || has(lower, "normal speed") || has(lower, "normal pace")) return "1";
  for (auto s : domain::kSpeeds)
    if (lower == s) return std::string(s);
  return std::nullopt;
}

// Collects settings into one patch. The groups below are independent, so a single message can
// change several settings at once; within a group the first matching phrase wins.
std::optional<json> phone_changes_in(const std::string& text, const std::string& lower) {
  json changes = json::object();
  auto phone = find_phone(text);
  if (phone && (has(lower, "business number") || has(lower, "business line"))) {
    changes["businessNumber"] = *phone;
  } else if (phone && (has(lower, "handoff number") || has(lower, "transfer number"))) {
    changes["handoffNumber"] = *phone;
  }
  // The negative phrases are tested first because "don't record calls" contains "record calls" and
  // would otherwise switch recording on.
  if (has(lower, "stop recording calls") || has(lower, "don't record calls") ||
      has(lower, "recording off"))
    changes["recordCalls"] = false;
  else if (has(lower, "record calls") || has(lower, "recording on"))
    changes["recordCalls"] = true;
  if (has(lower, "calendar booking") || has(lower, "customer bookings")) {
    bool on = !has(lower, "off") && !has(lower, "disable") && !has(lower, "stop");
    // Switching booking on also switches calendar access on. Switching it off leaves access out of
    // the patch, so that setting is not touched.
    changes["calendarBooking"] = on;
    if (on) changes["calendarAccess"] = true;
  } else if (has(lower, "calendar availability") || has(lower, "calendar access")) {
    changes["calendarAccess"] = !has(lower, "off") && !has(lower, "disable");
  }
  if (has(lower, "answer all calls"))
    changes["incoming"] = "Answer all calls";
  else if (has(lower, "answer missed calls"))
    changes["incoming"] = "Answer missed calls";
  else if (has(lower, "never answer"))
    changes["incoming"] = "Never answer";
  if (has(lower, "spam")) changes["blockSpam"] = !has(lower, "off") && !has(lower, "stop");
  if (has(lower, "voicemail"))
    changes["leaveVoicemail"] = !has(lower, "off") && !has(lower, "don't");
  // Groups 2 and 4 hold the times, so "quiet hours from 22:00 to 07:00" gives the start "22:00"
  // and the end "07:00". Groups 1 and 3 are only the joining words; adding a group shifts the
  // numbers used below.
  static const std::regex quiet(R"(quiet hours (from )?(\d{2}:\d{2}) (to|until) (\d{2}:\d{2}))");
  std::smatch m;
  if (std::regex_search(lower, m, quiet)) {
    changes["quietHours"] = true;
    changes["quietStart"] = m.str(2);
    changes["quietEnd"] = m.str(4);
  } else if (has(lower, "quiet hours")) {
    changes["quietHours"] = !has(lower, "off") && !has(lower, "disable");
  }
  if (has(lower, "knowledge on calls") || has(lower, "use my knowledge"))
    changes["knowledgeIds"] = "all";  // filled in from the agent's knowledge
  // An empty patch must read as "no phone change", or understand() would stop here and never reach
  // the call requests.
  if (changes.empty()) return std::nullopt;
  return changes;
}

}  // namespace

// Trims as well as lower-cases, so the result can be shorter than the input.
std::string lowered(const std::string& text) { return qb::text::to_lower(qb::text::trim(text)); }

// Returns the first number as typed; converting it to a standard form is left to the callers.
std::optional<std::string> find_phone(const std::string& text) {
  static const std::regex pattern(R"(\+?\d[\d\s().-]{5,}\d)");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    auto candidate = qb::text::trim(it->str());
    std::size_t digits = 0;
    for (char c : candidate) digits += std::isdigit(static_cast<unsigned char>(c)) ? 1 : 0;
    // The pattern counts characters, including blanks and punctuation, so the digits are counted
    // separately. "12-34-56" fits the pattern but has only six digits, and the search moves on to
    // the next candidate.
    if (digits >= 7 && digits <= 15) return candidate;
  }
  return std::nullopt;
}

// Raises the first letter of each word and never lowers one, so capitals inside a name survive. A
// hyphen starts a new word too: "anna-maria" becomes "Anna-Maria".
std::string title_case(const std::string& text) {
  std::string out = text;
  bool start = true;
  for (auto& c : out) {
    if (start && std::isalpha(static_cast<unsigned char>(c)))
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ' || c == '-';
  }
  return out;
}

// Tests run from the most specific to the loosest. Before adding or moving one, check which later
// phrases it would now catch. Some topics leave `value` or `subject` empty, which tells the reply
// code that the detail was not given.
Understanding understand(const std::string& text, const json& intent) {
  Understanding u;
  const std::string lower = lowered(text);
  // The intent may be null, and value() throws on anything but an object, hence the check first.
  std::string kind = intent.is_object() ? intent.value("type", "") : "";
  if (intent.is_object()) {
    if (auto id = intent.find("memoryId"); id != intent.end() && id->is_string()) u.memory_id = *id;
    if (auto id = intent.find("taskId"); id != intent.end() && id->is_string()) u.task_id = *id;
  }
  auto phone = find_phone(text);
  if (phone) u.phone = *phone;
  // Worked out once for the whole message and shared by the knowledge, recurring task and contact
  // branches.
  const bool removing = has_any(lower, std::array{"delete", "remove", "forget", "stop "});

  // Chat intents that name an item go first: they say exactly what the message is about.
  if (kind == "knowledge" && !u.memory_id.empty()) {
    u.topic = removing ? Topic::MemoryDelete : Topic::MemoryEdit;
    u.value = text;
    return u;
  }
  if (kind == "recurring" && !u.task_id.empty()) {
    // This is the one place that sets TaskChange, so such a result carries a task id. task_change
    // relies on that.
    u.topic = removing ? Topic::TaskDelete : Topic::TaskChange;
    if (auto s = schedule_in(text)) {
      u.schedule = s->first;
      u.value = s->second;
    } else {
      u.value = text;
    }
    return u;
  }
  // The phrases are narrow on purpose of order: "calendar access" and "calendar booking" are not
  // among them and can still reach phone_changes_in further down.
  if (kind == "calendar" || has(lower, "calendar event") || has(lower, "my calendar") ||
      has(lower, "calendar for bookings") || has(lower, "calendar for appointments")) {
    u.topic = Topic::Calendar;
    return u;
  }

  // "help" alone must be the whole message, because the word also occurs in ordinary requests.
  if (lower == "help" || has(lower, "what can you do") || has(lower, "how can you help")) {
    u.topic = Topic::Help;
    return u;
  }
  if (has(lower, "what do you know") || has(lower, "list knowledge") ||
      has(lower, "show knowledge")) {
    u.topic = Topic::ListKnowledge;
    return u;
  }

  // Contacts.
  if (kind == "contacts" || has(lower, "contact")) {
    if (removing) {
      u.topic = Topic::ContactDelete;
      u.subject = name_in(text, {"please", "delete", "remove", "the contact", "contacts", "contact",
                                 "from my", "from the", "from"});
    } else if (has_any(lower, std::array{"change", "update", "edit"})) {
      u.topic = Topic::ContactEdit;
      // The text before the first " to " names the contact and the new number follows it. "Change
      // Maya's number to +1 415 555 0142" gives the subject "Maya", with the number already in
      // `phone`.
      auto head = lower.find(" to ");
      std::string who =
          head == std::string::npos ? strip_phone(text, u.phone) : text.substr(0, head);
      u.subject = name_in(who, {"please", "change", "update", "edit", "the contact", "contact",
                                "phone number", "number", "phone", "'s", "for"});
    } else if (!u.phone.empty()) {
      u.topic = Topic::ContactAdd;
      u.subject = name_in(strip_phone(text, u.phone),
                          {"please", "add", "save", "a new contact", "new contact", "a contact",
                           "to my contacts", "to contacts", "contact", "named", "called",
                           "with number", "with phone", "number", "phone", " as "});
    } else {
      u.topic = Topic::ContactsOverview;
    }
    return u;
  }

  // Recurring tasks.
  auto schedule = schedule_in(text);
  // A recognised schedule is enough to make this a task. The word "recurring" alone is not; it
  // needs "task", "delete" or "remove" beside it.
  if (kind == "recurring" || schedule ||
      (has(lower, "recurring") && has_any(lower, std::array{"task", "delete", "remove"}))) {
    if (removing && has(lower, "task")) {
      u.topic = Topic::TaskDelete;
      u.subject = name_in(text, {"please", "delete", "remove", "stop", "the recurring task",
                                 "recurring task", "the task", "task"});
    } else if (schedule) {
      u.topic = Topic::TaskCreate;
      u.schedule = schedule->first;
      u.value = schedule->second;
    } else {
      u.topic = Topic::TaskOverview;
      u.value = text;
    }
    return u;
  }

  // Knowledge.
  if (auto fact = after(text, lower, {"remember that ", "remember "})) {
    u.topic = Topic::MemoryAdd;
    u.value = *fact;
    return u;
  }
  // rfind with position 0 tests for a prefix. If the message neither removes nor edits, it drops
  // out of this block, and a phrase like "knowledge on calls" can still become a phone setting.
  if (has(lower, "knowledge") || lower.rfind("forget ", 0) == 0) {
    if (removing) {
      u.topic = Topic::MemoryDelete;
      u.subject = name_in(text, {"please", "delete", "remove", "forget", "the knowledge about",
                                 "the knowledge", "knowledge about", "knowledge", "about"});
      return u;
    }
    // Splits at the first " to ", so later ones stay in the new text. "Update knowledge about
    // opening hours to 9 to 5" gives the subject "Opening Hours" and the value "9 to 5".
    if (auto to = lower.find(" to ");
        to != std::string::npos && has_any(lower, std::array{"update", "change", "edit"})) {
      u.topic = Topic::MemoryEdit;
      u.subject = name_in(text.substr(0, to), {"please", "update", "change", "edit",
                                               "the knowledge", "knowledge", "about"});
      u.value = qb::text::trim(text.substr(to + 4));
      return u;
    }
  }
  // With the "agent" intent these openings are not taken as facts about the subscriber, so the
  // message goes on to the settings tests.
  if (kind != "agent" && (lower.rfind("i prefer ", 0) == 0 || lower.rfind("i always ", 0) == 0 ||
                          lower.rfind("i never ", 0) == 0 || lower.rfind("my ", 0) == 0)) {
    u.topic = Topic::LearnedFact;
    u.value = text;
    return u;
  }

  // Instructions.
  if (auto body = after(text, lower,
                        {"new instructions", "replace your instructions with",
                         "set your instructions to", "instructions:"})) {
    // Taken before the settings tests because the instruction text may itself mention a voice, a
    // speed or notifications.
    u.topic = Topic::Instructions;
    u.value = *body;
    return u;
  }

  // The agent's own settings.
  if (auto name = after(text, lower,
                        {"rename yourself to ", "call yourself ", "change your name to ",
                         "your name is now ", "rename the agent to "})) {
    u.topic = Topic::AgentName;
    u.value = *name;
    return u;
  }
  if (auto voice = voice_named(lower)) {
    u.topic = Topic::AgentVoice;
    u.value = *voice;
    return u;
  }
  // A voice request without a known name: `value` stays empty.
  if (has(lower, "voice")) {
    u.topic = Topic::AgentVoice;
    return u;
  }
  if (auto speed = speed_named(lower)) {
    u.topic = Topic::AgentSpeed;
    u.value = *speed;
    return u;
  }
  if (has(lower, "speed") || has(lower, "speak") || has(lower, "talk")) {
    // "call +1 415 555 0142 and talk about the invoice" contains "talk" but is a call, so it is
    // passed on to the call tests.
    if (!(has(lower, "call ") && !u.phone.empty())) {
      u.topic = Topic::AgentSpeed;
      return u;
    }
  }
  if (has(lower, "notification")) {
    u.topic = Topic::AgentNotifications;
    u.value =
        has_any(lower, std::array{"off", "mute", "disable", "stop", "no "}) ? "false" : "true";
    return u;
  }
  if (has(lower, "proactiv")) {
    u.topic = Topic::AgentProactivity;
    // Tested in this order; a message that names no level falls back to "Standard".
    u.value = has(lower, "less")                         ? "Chill"
              : has(lower, "more") || has(lower, "high") ? "High"
              : has(lower, "off")                        ? "Off"
                                                         : "Standard";
    return u;
  }
  if (auto changes = phone_changes_in(text, lower)) {
    u.topic = Topic::AgentPhone;
    u.phone_changes = *changes;
    return u;
  }

  // Calls.
  if (lower.rfind("call ", 0) == 0 || has(lower, "get quotes") || has(lower, "find ")) {
    auto trade = trade_in(lower);
    if (!trade.empty()) {
      u.topic = Topic::CallTask;
      u.trade = trade;
      u.count = number_word(lower);
      u.value = text;
      // Everything after " in " or " near " counts as the place: "find 3 plumbers in san diego"
      // gives the count 3 and the location "San Diego".
      if (auto where = after(text, lower, {" in ", " near "})) u.location = title_case(*where);
      u.purpose =
          has(lower, "quote") || has(lower, "price") ? "Ask for a quote" : "Ask about availability";
      return u;
    }
    if (lower.rfind("call ", 0) == 0) {
      u.topic = Topic::PhoneCall;
      auto rest = text.substr(5);
      auto lower_rest = lowered(rest);
      // The earliest marker in the sentence separates the person from the purpose. "Maya about the
      // invoice" is cut at 4 and skips 7 characters, leaving "the invoice" as the purpose.
      std::size_t cut = std::string::npos, skip = 0;
      for (std::string_view marker : {" to ", " about ", " and ", " for "}) {
        auto at = lower_rest.find(marker);
        if (at != std::string::npos && at < cut) {
          cut = at;
          skip = marker == " to " ? 1 : marker.size();  // "to confirm" reads as "Confirm"
        }
      }
      u.subject = name_in(cut == std::string::npos ? rest : rest.substr(0, cut), {});
      // A typed number identifies the callee by itself, so the words around it are not kept as a
      // name.
      if (!u.phone.empty()) u.subject.clear();
      u.purpose = cut == std::string::npos ? "" : qb::text::trim(rest.substr(cut + skip));
      if (lowered(u.purpose).rfind("to ", 0) == 0) u.purpose = u.purpose.substr(3);
      if (!u.purpose.empty()) {
        u.purpose[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(u.purpose[0])));
      }
      return u;
    }
  }

  // No phrase matched, so the intent alone decides: "knowledge" stores the whole message, and
  // other kinds keep the default topic.
  if (kind == "agent")
    u.topic = Topic::AgentOverview;
  else if (kind == "knowledge") {
    u.topic = Topic::MemoryAdd;
    u.value = text;
  }
  return u;
}

}  // namespace qb::sim::assistant
