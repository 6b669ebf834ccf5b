#pragma once
// The simulated assistant: a deterministic engine that turns one chat request into a Markdown
// reply, an optional multiple-choice question, sources, and proposed actions. It never changes
// stored data; the proposals wait for the subscriber's approval. It says plainly that it is a
// local simulation.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/file_store.hpp"
#include "sim/assistant/recall.hpp"

namespace qb::sim::assistant {

struct Context {
  std::string request_id;
  std::string agent_id;
  std::string input;
  nlohmann::json intent;    // null or the chat intent
  nlohmann::json agent;     // the agent record as stored, or null
  nlohmann::json contacts;  // document values (null or arrays)
  nlohmann::json memories;
  nlohmann::json recurring;
  std::vector<data::FileRecord> files;
  std::vector<KnownFact> learned;  // the agent's confirmed learned facts
  // The connected Google Calendar as {email, calendars, events}, or null; and today's date
  // (UTC, "YYYY-MM-DD") for "tomorrow" and weekdays.
  nlohmann::json calendar;
  std::string today;
};

struct Reply {
  std::string output;                     // Markdown
  nlohmann::json question;                // null or {question, choices, previewText?}
  nlohmann::json sources;                 // null or URL strings
  std::vector<nlohmann::json> proposals;  // action payloads
  std::vector<std::string> notes;         // progress notes, in order
  std::vector<NoticedFact> noticed;       // facts to suggest for the subscriber to confirm
};

Reply compose(const Context& context);

// One run of a recurring task (`task` is its entry of the `recurring` document).
Reply compose_recurring_run(const Context& context, const nlohmann::json& task);

// The reply split into the pieces that are streamed one after the other: whole blocks
// (paragraphs, lists, tables, code) stay together.
std::vector<std::string> increments(const std::string& markdown);

}  // namespace qb::sim::assistant
