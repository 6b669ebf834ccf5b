/*
 * Matches text against fixed phrase and word lists, with no stored state between calls. One path
 * splits a message into sentences and turns a recognised phrase into a fact with a subject key;
 * another maps a question to those same keys and picks the known facts that carry them. The third
 * path compares the longer words of a message with an agent's saved items. All matching runs on
 * lower-cased copies, while the returned text keeps its own case.
 */
#include "sim/assistant/recall.hpp"

#include <array>
#include <cctype>
#include <set>

#include "sim/assistant/intent.hpp"
#include "util/text.hpp"

namespace qb::sim::assistant {

using nlohmann::json;

namespace {

// In bytes. A longer value is dropped whole, not cut, so a rambling sentence yields no fact.
constexpr std::size_t kMaxValue = 80;

struct Rule {
  const char* phrase;  // lower case, matched at a word start
  const char* subject;
  const char* lead;  // how the stored fact starts
};

// Tried in this order, and the first rule that gives a value wins. Variants share a subject and
// lead, so "we are open from 9 to 5" is stored as "We're open from 9 to 5." The subjects must
// match the strings facts_answering inserts.
constexpr std::array kRules = {
    Rule{"we open at ", "opening-time", "We open at "},
    Rule{"we're open from ", "opening-time", "We're open from "},
    Rule{"we are open from ", "opening-time", "We're open from "},
    Rule{"we close at ", "closing-time", "We close at "},
    Rule{"we're closed on ", "closed-days", "We're closed on "},
    Rule{"we are closed on ", "closed-days", "We're closed on "},
    Rule{"my name is ", "name", "My name is "},
};

// Stops a phrase from matching inside a longer word: "Tommy name is " contains "my name is ", but
// the letter before it rules it out.
bool word_start(const std::string& lower, std::size_t at) {
  return at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
}

// Sentences of a message, each without its closing mark.
std::vector<std::string> sentences(const std::string& message) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    // A full stop ends a sentence only before a space, a newline or the end of the message, so
    // "9.30" stays whole.
    bool end =
        c == '\n' || c == '!' || c == '?' || c == ';' ||
        (c == '.' && (i + 1 == message.size() || message[i + 1] == ' ' || message[i + 1] == '\n'));
    if (end) {
      if (auto t = text::trim(current); !t.empty()) out.push_back(t);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last sentence often has no closing mark and would be lost without this.
  if (auto t = text::trim(current); !t.empty()) out.push_back(t);
  return out;
}

// The value after a phrase: up to a comma or a joining word, trimmed.
std::string value_after(const std::string& sentence, std::size_t from) {
  auto value = sentence.substr(from);
  auto lower = lowered(value);
  // The earliest stop wins, whatever its place in the list: "6 pm, but not Friday" becomes "6 pm".
  // The spaces around the words keep "and" inside a name from cutting it.
  std::size_t cut = value.size();
  for (const char* stop : {",", " and ", " but ", " so ", " because "}) {
    auto at = lower.find(stop);
    if (at != std::string::npos) cut = std::min(cut, at);
  }
  value = text::trim(value.substr(0, cut));
  if (value.size() > kMaxValue) return "";
  return value;
}

// Holds only words of four letters or more, since significant_words already drops shorter ones by
// length.
const std::set<std::string>& stop_words() {
  static const std::set<std::string> words = {
      "about", "after",  "again", "also",  "been",  "before", "being", "could",  "does",
      "doing", "from",   "have",  "here",  "into",  "just",   "know",  "like",   "make",
      "more",  "most",   "much",  "need",  "only",  "other",  "over",  "please", "said",
      "same",  "should", "some",  "such",  "tell",  "than",   "that",  "them",   "then",
      "there", "these",  "they",  "this",  "those", "very",   "want",  "were",   "what",
      "when",  "where",  "which", "while", "will",  "with",   "would", "your",   "yours"};
  return words;
}

std::set<std::string> significant_words(const std::string& text) {
  std::set<std::string> out;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 4 && !stop_words().count(word)) out.insert(word);
    word.clear();
  };
  for (char c : lowered(text)) {
    // Bytes with the high bit set belong to multi-byte UTF-8 characters. Keeping them holds
    // accented words together, though the minimum length then counts bytes: "für" has four.
    if (std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80)) {
      word += c;
    } else {
      flush();
    }
  }
  // Adds a word that runs up to the end of the text.
  flush();
  return out;
}

bool asks(const std::string& lower) {
  if (lower.find('?') != std::string::npos) return true;
  for (const char* start : {"what", "when", "who", "do ", "are ", "is ", "how", "tell me"})
    if (lower.rfind(start, 0) == 0) return true;
  return false;
}

bool has(const std::string& lower, const char* part) {
  return lower.find(part) != std::string::npos;
}

}  // namespace

std::vector<NoticedFact> notice_facts(const std::string& message) {
  std::vector<NoticedFact> out;
  for (const auto& sentence : sentences(message)) {
    auto lower = lowered(sentence);
    for (const auto& rule : kRules) {
      auto at = lower.find(rule.phrase);
      while (at != std::string::npos && !word_start(lower, at))
        at = lower.find(rule.phrase, at + 1);
      if (at == std::string::npos) continue;
      // The offset was found in the lower-cased copy but is applied to the sentence, so both must
      // have the same byte positions.
      auto value = value_after(sentence, at + std::string(rule.phrase).size());
      if (value.empty()) continue;
      out.push_back({rule.subject, rule.lead + value + ".", sentence});
      break;  // one fact per sentence
    }
  }
  return out;
}

std::vector<KnownFact> facts_answering(const std::string& message,
                                       const std::vector<KnownFact>& facts) {
  auto lower = lowered(message);
  if (!asks(lower)) return {};
  std::set<std::string> subjects;
  if (has(lower, "my name") || has(lower, "who am i")) subjects.insert("name");
  if (has(lower, "closed") || has(lower, "day off") || has(lower, "days off"))
    subjects.insert("closed-days");
  if (has(lower, "open")) subjects.insert("opening-time");
  // "closed" also contains "close", so it is excluded here; otherwise a question about closed days
  // would bring up the closing time too.
  if (has(lower, "close") && !has(lower, "closed")) subjects.insert("closing-time");
  if (has(lower, "hours")) subjects.insert({"opening-time", "closing-time", "closed-days"});
  std::vector<KnownFact> out;
  for (const auto& f : facts)
    if (subjects.count(f.subject)) out.push_back(f);
  return out;
}

std::vector<json> knowledge_touching(const std::string& message, const json& memories,
                                     const std::string& agent_id, std::size_t limit) {
  std::vector<json> out;
  if (!memories.is_array()) return out;
  auto wanted = significant_words(message);
  if (wanted.empty()) return out;
  for (const auto& item : memories) {
    if (out.size() >= limit) break;
    if (!item.is_object() || item.value("agentId", "") != agent_id) continue;
    // Words must be equal, not merely similar: "invoice" does not find "invoices". One shared word
    // is enough, and items are not ranked.
    auto words = significant_words(item.value("title", "") + " " + item.value("content", ""));
    for (const auto& w : wanted) {
      if (words.count(w)) {
        out.push_back(item);
        break;
      }
    }
  }
  return out;
}

}  // namespace qb::sim::assistant
