/*
 * Answers four lookup tools over one account's stored data and describes them to the client that
 * calls them. A call is dispatched by tool name, its arguments are checked, and the records are
 * read from the database under `user_id_`, filtered or cut in memory and wrapped once as a tool
 * result. Bad arguments leave as `InvalidParams`, while an unknown tool name is an empty optional.
 * The schemas in `list` and the checks in the private methods state the same rules separately, so
 * a change to one needs the other.
 */
#include "mcp/account_tools.hpp"

#include <algorithm>
#include <cctype>

#include "data/document_store.hpp"
#include "data/file_store.hpp"

namespace qb::mcp {

using nlohmann::json;

namespace {

json tool(const char* name, const char* title, const char* description, json properties) {
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema",
           {{"type", "object"},
            {"properties", std::move(properties)},
            {"additionalProperties", false}}},
          {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}};
}

// A tool's answer: the records as JSON text for the model and as structured content.
json records(const char* member, json list) {
  // The text is dumped before `structured` is moved, since a braced list is evaluated left to
  // right; swapping the two members would dump a moved-from value.
  json structured = {{member, list}};
  return {{"content", json::array({{{"type", "text"}, {"text", structured.dump(2)}}})},
          {"structuredContent", std::move(structured)},
          {"isError", false}};
}

// Works byte by byte; the `unsigned char` parameter matters because `std::tolower` is undefined
// for negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An explicit null counts as absent, but an empty string is returned as a value.
std::optional<std::string> optional_string(const json& arguments, const char* name) {
  auto it = arguments.find(name);
  if (it == arguments.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw InvalidParams(std::string("\"") + name + "\" must be a string.");
  return it->get<std::string>();
}

// Enforces at run time what `additionalProperties: false` declares in the schema, so a misspelt
// filter fails instead of silently returning unfiltered records.
void refuse_unknown(const json& arguments, std::initializer_list<const char*> known) {
  for (const auto& [key, value] : arguments.items()) {
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
      throw InvalidParams("Unknown argument \"" + key + "\".");
    }
  }
}

// Accepts a bare array, or with `member` also an object holding the array: `{"agents": [a, b]}`
// with "agents" gives `[a, b]`. A missing member or another shape gives an empty array, so callers
// can loop without checking.
json document_array(store::Database& db, const std::string& user_id, const char* key,
                    const char* member = nullptr) {
  auto value = data::read_document(db, user_id, key).value;
  if (member && value.is_object()) value = value.value(member, json::array());
  return value.is_array() ? value : json::array();
}

}  // namespace

json AccountTools::list() const {
  return json::array(
      {tool("list_agents", "List agents",
            "The account's Quorbell agents (assistants) with their names, languages, voices, "
            "instructions and phone settings.",
            json::object()),
       tool("list_contacts", "List contacts",
            "The account's contacts with their call rules. Optionally only those whose details "
            "contain `query` (ignoring case).",
            {{"query", {{"type", "string"}, {"description", "Text to look for"}}}}),
       tool("list_calls", "List calls", "The account's calls, newest first, without recordings.",
            {{"limit",
              {{"type", "integer"},
               {"minimum", 1},
               {"maximum", 100},
               {"description", "At most this many calls (default 20)"}}}}),
       tool("list_knowledge", "List knowledge",
            "The account's saved knowledge: notes and uploaded files (names and sizes, not "
            "their contents). Optionally only one agent's.",
            {{"agentId", {{"type", "string"}, {"description", "The id of one agent"}}}})});
}

std::optional<json> AccountTools::call(const std::string& name, const json& arguments) const {
  if (name == "list_agents") {
    refuse_unknown(arguments, {});
    return records("agents", agents());
  }
  if (name == "list_contacts") return records("contacts", contacts(arguments));
  if (name == "list_calls") return records("calls", calls(arguments));
  if (name == "list_knowledge") return records("knowledge", knowledge(arguments));
  return std::nullopt;
}

json AccountTools::agents() const {
  json out = json::array();
  for (const auto& agent : document_array(db_, user_id_, "workspace", "agents")) {
    json entry = json::object();
    for (const char* member :
         {"id", "name", "language", "voice", "speed", "instructions", "phone"}) {
      // Copies only the listed members, so anything else stored with an agent stays out of the
      // answer; absent ones are left out rather than set to null.
      if (agent.contains(member)) entry[member] = agent[member];
    }
    out.push_back(std::move(entry));
  }
  return out;
}

json AccountTools::contacts(const json& arguments) const {
  refuse_unknown(arguments, {"query"});
  auto query = lower(optional_string(arguments, "query").value_or(""));
  auto stored = data::read_document(db_, user_id_, "contacts").value;
  json list = stored.is_array()    ? stored
              : stored.is_object() ? stored.value("contacts", json::array())
                                   : json::array();
  json out = json::array();
  for (const auto& contact : list) {
    // The search covers the contact's serialized JSON, so nested values and member names match
    // too. A missing or empty query keeps all contacts.
    if (query.empty() || lower(contact.dump()).find(query) != std::string::npos)
      out.push_back(contact);
  }
  return out;
}

json AccountTools::calls(const json& arguments) const {
  refuse_unknown(arguments, {"limit"});
  std::size_t limit = 20;
  if (auto it = arguments.find("limit"); it != arguments.end()) {
    // The type is tested before the range, and both before the conversion to an unsigned size.
    // Thus 0, 101, 20.0 and null are refused; only leaving `limit` out gives 20.
    if (!it->is_number_integer() || *it < 1 || *it > 100) {
      throw InvalidParams("\"limit\" must be a whole number from 1 to 100.");
    }
    limit = it->get<std::size_t>();
  }
  // Nothing is sorted here: the order is the one `calls_` returns, and the limit keeps its first
  // entries.
  auto all = calls_.calls(db_, user_id_);
  json out = json::array();
  for (const auto& call : all) {
    if (out.size() == limit) break;
    out.push_back(call);
  }
  return out;
}

json AccountTools::knowledge(const json& arguments) const {
  refuse_unknown(arguments, {"agentId"});
  auto agent = optional_string(arguments, "agentId");
  // Without `agentId` all owners pass. An empty `agentId` still filters, matching notes that have
  // none, because they are read as "".
  auto mine = [&](const std::string& owner) { return !agent || owner == *agent; };
  json out = json::array();
  for (const auto& item : document_array(db_, user_id_, "memories")) {
    if (item.is_object() && mine(item.value("agentId", ""))) out.push_back(item);
  }
  for (const auto& file : data::file_records(db_, user_id_)) {
    if (!mine(file.agent_id)) continue;
    auto entry = file.to_json();
    // Set after `to_json`, so this label replaces any `kind` already there; files follow the notes
    // in the same list.
    entry["kind"] = "Uploaded file";
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qb::mcp
