/*
 * Builds the spoken reply to the newest user turn as a list of timed events. call_reply greets
 * when the call has just connected. Otherwise it splits the turn into sentences, drops the small
 * talk, remembers a farewell and hands the rest to outbound_answer or answer, where the first
 * matching rule decides. Text goes through say, which makes one event per sentence, and look_up
 * wraps an answer in a tool's start and end. Nothing is kept between calls: how far an outbound
 * call has come is counted again from the turns.
 */
#include "sim/assistant/call_talk.hpp"

#include <algorithm>
#include <cctype>

#include "sim/assistant/intent.hpp"
#include "sim/phone/scenarios.hpp"
#include "util/text.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

constexpr int kSentencePauseMs = 30;       // between the sentences of a reply
constexpr int kToolMs = 1200;              // how long a looked-up answer takes
constexpr std::size_t kItemChars = 320;    // of one knowledge item read out
// The turn being answered counts too, so the third one can close the call.
constexpr std::size_t kOutboundTurns = 3;  // answers the caller needs before it wraps up

// Gives "" for a value that isn't an object, a missing field or a field that isn't a string, so
// callers can read a null agent record without checking it first.
std::string string_of(const json& object, const char* name) {
  if (!object.is_object()) return "";
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Plain substring test: `lower` must already be lower case, and a hit inside a longer word counts.
// Use has_word where that matters.
bool has(const std::string& lower, const char* part) {
  return lower.find(part) != std::string::npos;
}

// Matches `word` only where no letter touches it; digits and punctuation count as borders. A
// rejected hit doesn't end the search: in "notebook, book" the hit at 4 follows an "e", so the
// loop goes on and accepts the one at 10.
bool has_word(const std::string& lower, const std::string& word) {
  for (auto at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
    bool start = at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1]));
    auto end = at + word.size();
    bool stop = end >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[end]));
    if (start && stop) return true;
  }
  return false;
}

bool has_any_word(const std::string& lower, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (has_word(lower, w)) return true;
  return false;
}

// Sentences of an utterance with their closing marks.
std::vector<std::string> sentences_of(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    current += text[i];
    char c = text[i];
    // A mark closes a sentence only before white space or at the end of the text. "3.5" therefore
    // stays whole, and in "Really?!" the "!" closes, not the "?". A line break closes one even
    // without a mark.
    bool end = c == '\n' ||
               ((c == '.' || c == '!' || c == '?') &&
                (i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1]))));
    if (end) {
      if (auto t = text::trim(current); !t.empty()) out.push_back(t);
      current.clear();
    }
  }
  // Text after the last mark still counts, so an utterance without punctuation comes back as one
  // sentence.
  if (auto t = text::trim(current); !t.empty()) out.push_back(t);
  return out;
}

// One matching phrase makes the whole sentence a farewell, and call_reply then doesn't pass that
// sentence on to be answered.
bool farewell(const std::string& sentence) {
  auto lower = lowered(sentence);
  return has_any_word(lower, {"bye", "goodbye", "farewell"}) || has(lower, "that's all") ||
         has(lower, "that is all") || has(lower, "nothing else") || has(lower, "hang up") ||
         has(lower, "have a good day") || has(lower, "have a nice day");
}

// A sentence that only thanks or greets carries no question of its own.
bool filler(const std::string& sentence) {
  auto lower = lowered(sentence);
  // Punctuation and digits go before the comparison, so "Thanks!" equals "thanks". The whole
  // sentence has to match: "Thanks, are you open" is kept as something to answer.
  std::string letters;
  for (char c : lower)
    if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') letters += c;
  letters = text::trim(letters);
  for (const char* f : {"thanks", "thank you", "thanks a lot", "thank you very much", "ok", "okay",
                        "great", "perfect", "hi", "hello", "hey"})
    if (letters == f) return true;
  return false;
}

// Fits a purpose into the middle of a sentence: "Book a table" becomes "book a table". Two
// capitals in a row are taken for an abbreviation, so "FAQ update" stays as it is.
std::string lower_first(std::string text) {
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Lets greeting add its own full stop without doubling one. A question mark is left in place.
std::string without_final_mark(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Keeps whole sentences while they fit in `limit`, counting the blank between them. The first is
// taken whatever its length; if it alone is too long, the text is cut at `limit` instead, moved
// back to the last blank when that lies beyond the half. With 320 the cut falls between 161 and
// 320, and "..." comes on top, so the result can be three characters over the limit.
std::string first_sentences(const std::string& text, std::size_t limit) {
  auto flat = spoken(text);
  if (flat.size() <= limit) return flat;
  std::string out;
  for (const auto& s : sentences_of(flat)) {
    if (!out.empty() && out.size() + s.size() + 1 > limit) break;
    out += (out.empty() ? "" : " ") + s;
  }
  if (out.empty() || out.size() > limit) {
    out = flat.substr(0, limit);
    auto space = out.rfind(' ');
    if (space != std::string::npos && space > limit / 2) out.resize(space);
    out += "...";
  }
  return out;
}

struct Speaker {
  std::string name;      // the agent's name, or "your assistant"
  std::string business;  // from its instructions, or "the business"
  std::string instructions;
};

Speaker speaker_of(const CallSetting& setting) {
  phone::AgentProfile profile;
  profile.name = string_of(setting.agent, "name");
  profile.instructions = string_of(setting.agent, "instructions");
  Speaker s;
  s.name = profile.name.empty() ? std::string("your assistant") : profile.name;
  s.business = phone::business_name(profile);
  s.instructions = profile.instructions;
  return s;
}

std::string greeting(const CallSetting& setting, const Speaker& who) {
  if (setting.direction == "inbound") {
    return "Thanks for calling " + who.business + ". This is " + who.name +
           ", the virtual assistant, on a local practice call. How can I help?";
  }
  if (setting.direction == "outbound") {
    auto purpose = without_final_mark(text::trim(spoken(setting.purpose)));
    auto lower = lowered(purpose);
    std::string why = lower.rfind("i ", 0) == 0 || lower.rfind("we ", 0) == 0 ||
                              lower.rfind("i'", 0) == 0 || lower.rfind("we'", 0) == 0
                          ? purpose + "."
                          : "I'm calling to " + lower_first(purpose) + ".";
    return "Hi, this is " + who.name + ", calling for " + who.business +
           ". This is a local practice call. " + why;
  }
  return "Hi, it's " + who.name +
         ", the local simulated assistant on this computer. What can I do for you?";
}

std::string goodbye(const CallSetting& setting, const Speaker& who) {
  if (setting.direction == "inbound") return "Thanks for calling " + who.business + ". Goodbye!";
  if (setting.direction == "outbound") return "Thank you for your help. Goodbye!";
  return "Talk to you soon. Goodbye!";
}

// What the agent knows that answers `text`, read out; "" when nothing does.
std::string from_knowledge(const CallSetting& setting, const std::string& text) {
  std::vector<std::string> parts;
  // Confirmed facts come before saved knowledge, so they are read out first.
  for (const auto& f : facts_answering(text, setting.learned)) parts.push_back(spoken(f.content));
  auto agent_id = string_of(setting.agent, "id");
  // A non-empty direction means a simulated call. Items withheld from callers are removed here,
  // before the matching, so they can't reach the answer.
  auto knowledge = call_knowledge(setting.memories, agent_id, !setting.direction.empty());
  for (const auto& item : knowledge_touching(text, knowledge, agent_id, 2)) {
    auto content = first_sentences(string_of(item, "content"), kItemChars);
    if (!content.empty()) parts.push_back(content);
  }
  if (parts.empty()) return "";
  std::string out = "Here's what I know. ";
  for (const auto& p : parts) {
    out += p;
    // Closes each part that has no final mark. Without it sentences_of would run two parts
    // together and say would send them as one event.
    if (!p.empty() && p.back() != '.' && p.back() != '!' && p.back() != '?') out += ".";
    out += " ";
  }
  return text::trim(out);
}

bool asks_about_self(const std::string& lower) {
  return has(lower, "who are you") || has(lower, "what do you do") || has(lower, "what are you") ||
         has(lower, "your job") || has(lower, "what can you do") || has(lower, "how can you help");
}

// Used on in-app calls to tell a request for a change from a question. A topic not listed here
// falls to the default, and the caller then hears that the answer isn't known.
bool changes_settings(Topic topic) {
  switch (topic) {
    case Topic::AgentName:
    case Topic::AgentVoice:
    case Topic::AgentSpeed:
    case Topic::AgentNotifications:
    case Topic::AgentProactivity:
    case Topic::AgentPhone:
    case Topic::Instructions:
    case Topic::MemoryAdd:
    case Topic::MemoryEdit:
    case Topic::MemoryDelete:
    case Topic::ContactAdd:
    case Topic::ContactEdit:
    case Topic::ContactDelete:
    case Topic::TaskCreate:
    case Topic::TaskChange:
    case Topic::TaskDelete:
    case Topic::PhoneCall:
    case Topic::CallTask:
      return true;
    default:
      return false;
  }
}

// Taking the character as unsigned keeps isdigit defined for the bytes of non-ASCII text.
std::size_t digits_in(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }));
}

// The very first event of a reply has no pause; later sentences wait kSentencePauseMs. The blank
// after each sentence keeps the pieces apart when they are joined. Blank text adds no event.
void say(std::vector<CallEvent>& events, const std::string& text) {
  for (const auto& s : sentences_of(text)) {
    events.push_back({CallEvent::Kind::Text, s + " ", events.empty() ? 0 : kSentencePauseMs});
  }
}

// The wait sits on the ToolEnd event: the tool starts at once, ends 1200 ms later, and the first
// sentence of the result follows after 30 ms.
void look_up(std::vector<CallEvent>& events, const char* tool, const std::string& result) {
  events.push_back({CallEvent::Kind::Tool, tool, 0});
  events.push_back({CallEvent::Kind::ToolEnd, tool, kToolMs});
  say(events, result);
}

// The answer to the business's side of an outbound simulation.
void outbound_answer(std::vector<CallEvent>& events, const CallSetting& setting,
                     const std::string& said, std::size_t answers_so_far) {
  auto lower = lowered(said);
  // A question mark anywhere makes the whole turn a question. It is answered and the call stays
  // open, even when enough turns have passed to wrap up.
  if (said.find('?') != std::string::npos) {
    auto known = from_knowledge(setting, said);
    if (!known.empty()) {
      say(events, known);
    } else if (digits_in(lower) == 0 && (has(lower, "name") || has(lower, "who"))) {
      say(events, "I'm " + speaker_of(setting).name + ", calling for " +
                      speaker_of(setting).business + ".");
    } else {
      say(events, "I don't have that detail with me. I'll check and call you back about it.");
    }
    return;
  }
  // answers_so_far counts earlier user turns, questions among them. On the third turn it is 2, and
  // 2 + 1 reaches kOutboundTurns, so a statement ends the call there.
  if (answers_so_far + 1 >= kOutboundTurns) {
    say(events, "That's everything I needed. " + goodbye(setting, speaker_of(setting)));
    events.push_back({CallEvent::Kind::End, "", 0});
    return;
  }
  say(events, "Thank you, that helps. Is there anything else I should know?");
}

// The order of the checks is the priority: booking, availability, knowledge, questions about
// itself, then the fallbacks. Each one returns, so moving a check changes which answer wins.
void answer(std::vector<CallEvent>& events, const CallSetting& setting, const Speaker& who,
            const std::string& said) {
  auto lower = lowered(said);
  // Bookings and availability are looked up, as a real assistant's calendar tools would be.
  if (has_any_word(lower, {"book", "booking", "reserve"})) {
    look_up(events, "bookAppointment",
            "I've noted a booking request for next Tuesday at 9:30. This is a local practice "
            "call, so nothing was booked.");
    return;
  }
  // When a confirmed fact answers the question, the sample slots are skipped and from_knowledge
  // below reads the fact out.
  if (has_any_word(lower, {"appointment", "appointments", "available", "availability", "slot",
                           "slots", "opening", "openings"}) &&
      facts_answering(said, setting.learned).empty()) {
    look_up(events, "checkAvailability",
            "I checked the local practice calendar. Next Tuesday at 9:30 and Thursday at 2 pm "
            "are free. Which works for you?");
    return;
  }
  if (auto known = from_knowledge(setting, said); !known.empty()) {
    say(events, known);
    return;
  }
  if (asks_about_self(lower)) {
    std::string role = setting.direction.empty()
                           ? "I'm " + who.name + ", your assistant."
                           : "I'm " + who.name + ", the virtual assistant of " + who.business + ".";
    auto first = who.instructions.empty() ? std::string() : first_sentences(who.instructions, 200);
    say(events, role + (first.empty() ? "" : " " + first) +
                    " I can answer from what I know, check availability and take messages.");
    return;
  }
  if (setting.direction.empty()) {
    // Passing no intent leaves the topic to be found from the spoken words alone.
    if (changes_settings(understand(said, nullptr).topic)) {
      say(events,
          "I can do that in our chat, where you approve each change. Write it there and I'll "
          "draft it.");
      return;
    }
    say(events, "I don't know that yet. Add it under Knowledge and I'll use it on our next call.");
    return;
  }
  // Seven digits anywhere in what was said pass for a phone number, as in "555-0142". Digits are
  // added up over all sentences of the turn.
  if (digits_in(lower) >= 7) {
    say(events, "Thank you, I've noted your details for a callback. Is there anything else?");
    return;
  }
  say(events, "I don't have that in my notes. I can take a message and have someone from " +
                  who.business + " call you back. What's your name and number?");
}

}  // namespace

// A null document gives an empty array. In a simulation just an explicit `shareWithCalls: false`
// withholds an item; one without the field is shared. The contains test must stay first, since
// reading a missing key of a const object is undefined.
json call_knowledge(const json& memories, const std::string& agent_id, bool simulation) {
  json out = json::array();
  if (!memories.is_array()) return out;
  for (const auto& item : memories) {
    if (!item.is_object() || string_of(item, "agentId") != agent_id) continue;
    if (simulation && item.contains("shareWithCalls") && item["shareWithCalls"] == false) continue;
    out.push_back(item);
  }
  return out;
}

std::string spoken(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[') {  // [text](url) reads as text
      auto close = text.find(']', i);
      // Only "](" with nothing between makes a link. Other brackets are copied as they are.
      if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == '(') {
        auto end = text.find(')', close);
        if (end != std::string::npos) {
          out += text.substr(i + 1, close - i - 1);
          // Continues at the closing parenthesis, which the loop's own increment then skips.
          i = end;
          continue;
        }
      }
    }
    // Marks turn into blanks rather than vanish, so table cells such as "a|b" don't merge into one
    // word. The second pass removes the surplus blanks.
    if (c == '*' || c == '`' || c == '#' || c == '|' || c == '_' || c == '>') {
      out += ' ';
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    out += c;
  }
  // Collapse blanks.
  std::string collapsed;
  for (char c : out) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  return text::trim(collapsed);
}

std::vector<CallEvent> call_reply(const CallSetting& setting, const std::vector<CallTurn>& turns) {
  std::vector<CallEvent> events;
  const Speaker who = speaker_of(setting);
  const CallTurn* last = nullptr;
  std::size_t user_turns = 0;
  for (const auto& t : turns) {
    if (t.role != "user") continue;
    last = &t;
    if (t.content != kCallConnected) ++user_turns;
  }
  // Past this point user_turns is at least 1, because the last user turn isn't the opening marker.
  // The unsigned `user_turns - 1` below relies on that.
  if (!last || text::trim(last->content) == kCallConnected) {
    say(events, greeting(setting, who));
    return events;
  }

  // What was said, without the sentences that only thank, greet or say goodbye.
  bool leaving = false;
  std::string asked;
  // "Thanks! What are your hours? Bye." leaves "What are your hours?" in `asked` and sets
  // `leaving`, so the reply answers first and then says goodbye.
  for (const auto& s : sentences_of(last->content)) {
    if (farewell(s)) {
      leaving = true;
    } else if (!filler(s)) {
      asked += (asked.empty() ? "" : " ") + s;
    }
  }

  if (!asked.empty()) {
    if (setting.direction == "outbound") {
      outbound_answer(events, setting, asked, user_turns - 1);
      // outbound_answer has already said goodbye when it ends the call; going on could say it
      // twice.
      if (!events.empty() && events.back().kind == CallEvent::Kind::End) return events;
    } else {
      answer(events, setting, who, asked);
    }
  }
  if (leaving) {
    say(events, goodbye(setting, who));
    // An in-app call gets the goodbye but no End event.
    if (!setting.direction.empty()) events.push_back({CallEvent::Kind::End, "", 0});
  } else if (asked.empty()) {
    // Reached when the turn held nothing but thanks, greetings or blanks.
    say(events, setting.direction == "outbound" ? "Thank you. Is there anything else I should know?"
                                                : "Is there anything else I can help with?");
  }
  return events;
}

}  // namespace qb::sim::assistant
