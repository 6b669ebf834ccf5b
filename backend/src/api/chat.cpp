// /app/chat: the conversation of each agent, one chat request per message.
//
//   GET    /app/chat?agent=         -> [chat request], oldest first
//   POST   /app/chat                {id, agentId, text, fileIds, debug?, intent?} -> chat request
//   DELETE /app/chat/{id}           stops a queued or running request -> chat request
//   DELETE /app/chat?agent=         removes the agent's requests -> {removed}
//   GET    /app/chat/{id}?after=n   text/event-stream of the request's events after n

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "domain/workspace_document.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// The refusal text in create() spells out the number 8, so the two must change together.
constexpr std::size_t kMaxFiles = 8;
// 20971520 bytes, compared with the sum over all files of one message rather than with each file.
// A total of exactly this size still passes.
constexpr std::int64_t kMaxAttachedBytes = 20 * 1024 * 1024;
// Measured with domain::text_length on the trimmed input, so surrounding blanks do not use up the
// allowance.
constexpr std::size_t kMaxText = 20000;
// Covers the whole JSON body, so the text, the intent and the file ids share these 262144 bytes.
constexpr http::RouteOptions kMessageBody{.max_body = 256 * 1024, .session = true};

// Optional parts are left out instead of being sent as null, so a client has to test for the key.
// The files are looked up by id on each call, which means the answer shows the records as they are
// now, not as they were when the message was sent.
json request_json(const Services& s, const std::string& user_id, const data::ChatRequest& r) {
  json out = {{"id", r.id},         {"agentId", r.agent_id},  {"input", r.input},
              {"status", r.status}, {"files", json::array()}, {"createdAt", r.created_at}};
  if (r.output) out["output"] = *r.output;
  if (!r.question.is_null()) out["question"] = r.question;
  if (r.error) out["error"] = *r.error;
  if (!r.sources.is_null()) out["sources"] = r.sources;
  if (r.task_id) out["taskId"] = *r.task_id;
  for (const auto& f : s.files.records(user_id, r.file_ids)) out["files"].push_back(f.to_json());
  return out;
}

// A missing parameter becomes the empty string and goes through the same check as a malformed one.
std::string agent_query(const Request& req) {
  auto agent = req.query_value("agent").value_or("");
  if (!domain::is_identifier(agent)) {
    throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
  }
  return agent;
}

// Returns a reference into the request's own parameters, so it must not outlive the request. A
// malformed id gets the same 404 as an unknown one.
const std::string& request_id(const Request& req) {
  const auto& id = req.params.at("id");
  if (!domain::is_identifier(id))
    throw http::HttpError(404, "NOT_FOUND", "There is no such request.");
  return id;
}

// Reads the workspace document afresh on each call, so an agent that was removed while a tab still
// showed it is refused.
void require_agent(const Services& s, const std::string& user_id, const std::string& agent_id) {
  auto workspace = s.documents.read(user_id, "workspace");
  if (!domain::agent_ids(workspace.value).count(agent_id)) {
    throw http::HttpError(404, "AGENT_NOT_FOUND", "This agent no longer exists.");
  }
}

// The chat intent as sent: {agentId, intent: {type, ...}, taskName?, memoryTitle?}. The part
// the assistant reads is `intent`, with the item names beside it.
json read_intent(const json& body, const std::string& agent_id) {
  // A missing intent and an explicit null both mean that there is none, and yield a null value.
  auto it = body.find("intent");
  if (it == body.end() || it->is_null()) return nullptr;
  if (!it->is_object()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The field \"intent\" must be an object.");
  }
  // Accepts the wrapped form and the bare intent object. It is a copy, so names can be added below
  // without touching the body. For example, {agentId: "a1", intent: {type: "calendar"}, taskName:
  // "Report"} becomes {type: "calendar", taskName: "Report"}.
  json intent = it->contains("intent") ? (*it)["intent"] : *it;
  if (!intent.is_object() || !intent.contains("type") || !intent["type"].is_string()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The chat intent needs a type.");
  }
  static const std::set<std::string> kinds = {"agent", "knowledge", "recurring", "contacts",
                                              "calendar"};
  if (!kinds.count(intent["type"].get<std::string>())) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The chat intent type is not known.");
  }
  // The raw JSON value is compared, so an agentId that is not a string counts as a different agent
  // and is refused too.
  if (it->contains("agentId") && (*it)["agentId"] != agent_id) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The chat intent belongs to another agent.");
  }
  // A name that is not a string is dropped without an error. One that is a string replaces a field
  // of the same name inside the intent.
  for (const char* name : {"taskName", "memoryTitle"})
    if (it->contains(name) && (*it)[name].is_string()) intent[name] = (*it)[name];
  return intent;
}

// Every check runs before anything is stored, so a refused message leaves no request behind. Only
// then is the request created and handed to the assistant.
Response create(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  json body = http::json_body(req);
  data::ChatRequest r;
  r.id = http::string_field(body, "id");
  // rfind with position 0 tests only the start of the id: "recurring-7" is refused here, while
  // "my-recurring-7" passes this test. Clients therefore cannot take ids with that prefix.
  if (!domain::is_identifier(r.id) || r.id.rfind("recurring-", 0) == 0) {
    throw http::HttpError(400, "INVALID_ID", "The request id must be a new UUID.");
  }
  r.agent_id = http::string_field(body, "agentId");
  if (!domain::is_identifier(r.agent_id)) {
    throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
  }
  // Trimming comes before the emptiness test, so a message of nothing but blanks is refused as
  // empty.
  r.input = domain::trim_text(http::string_field(body, "text"));
  if (r.input.empty()) throw http::HttpError(400, "INVALID_TEXT", "Write a message first.");
  if (domain::text_length(r.input) > kMaxText) {
    throw http::HttpError(400, "INVALID_TEXT", "This message is too long.");
  }
  r.debug = http::bool_field(body, "debug", false);
  r.intent = read_intent(body, r.agent_id);

  // A missing list means no files, but an explicit null is not an array and is refused.
  auto ids = body.value("fileIds", json::array());
  if (!ids.is_array()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The field \"fileIds\" must be a list.");
  }
  if (ids.size() > kMaxFiles) {
    throw http::HttpError(400, "TOO_MANY_FILES", "Attach at most 8 files per message.");
  }
  // Remembers the ids met so far, so that the same file cannot be attached twice.
  std::set<std::string> seen;
  for (const auto& id : ids) {
    // The order of the tests matters: get<std::string>() throws on a value that is not a string,
    // so the type is checked first. insert().second is false for a repeat, so ["a", "a"] fails at
    // its second entry.
    if (!id.is_string() || !domain::is_identifier(id.get<std::string>()) ||
        !seen.insert(id.get<std::string>()).second) {
      throw http::HttpError(400, "VALIDATION_ERROR", "The attached file ids are not valid.");
    }
  }
  auto records = s.files.records(user, ids);
  // Since the ids are distinct, fewer records than ids means that at least one was not found among
  // this user's files.
  if (records.size() != ids.size()) {
    throw http::HttpError(400, "FILE_NOT_FOUND", "An attached file is no longer available.");
  }
  // Two files of 10 MiB add up to exactly the limit and pass; three files of 8 MiB make 24 MiB and
  // are refused.
  std::int64_t total = 0;
  for (const auto& f : records) total += f.size;
  if (total > kMaxAttachedBytes) {
    throw http::HttpError(400, "ATTACHMENTS_TOO_LARGE",
                          "Attachments must total 20 MiB or less per message.");
  }
  r.file_ids = ids;
  require_agent(s, user, r.agent_id);
  // A false result means the id is already taken. The 409 leaves before submit(), so a message
  // sent twice is not answered twice.
  if (!s.conversations->create(user, r)) {
    throw http::HttpError(409, "REQUEST_EXISTS", "This message was already sent.");
  }
  // The assistant is given only the ids, so the request has to be stored before this call.
  s.assistant.submit(user, r.id);
  // Reads the request back instead of echoing r, because values such as createdAt are not set in
  // this function.
  return Response::json(request_json(s, user, *s.conversations->find(user, r.id)));
}

// Streams the events of one request, starting after a given number, and ends when the
// request has finished and every event was sent.
class ChatStream final : public http::StreamBody {
 public:
  // The stream goes on after the route handler has returned, so it owns its strings and shares
  // ownership of the conversations. token_ is initialized from conversations_, which must
  // therefore stay declared before it.
  ChatStream(std::shared_ptr<data::Conversations> conversations, std::string user_id,
             std::string request_id, std::int64_t after)
      : conversations_(std::move(conversations)),
        user_id_(std::move(user_id)),
        request_id_(std::move(request_id)),
        last_(after),
        token_(conversations_->new_token()) {}
  // Withdraws whatever notify() registered under this token, so that no wake-up is left for a
  // stream that is gone.
  ~ChatStream() override { conversations_->forget(token_); }

  // Moves last_ forward with each batch, so the next call asks only for what came later. The ended
  // flag of the batch is what closes the stream.
  Chunk poll() override {
    auto batch = conversations_->events_after(user_id_, request_id_, last_);
    last_ = batch.last;
    return {std::move(batch.text), batch.ended};
  }
  // Waits from the position that poll() reached, under the token that the destructor later
  // forgets.
  void notify(std::function<void()> wake) override {
    conversations_->wait(user_id_, request_id_, last_, token_, std::move(wake));
  }

 private:
  std::shared_ptr<data::Conversations> conversations_;
  std::string user_id_;
  std::string request_id_;
  // Number of the last event handed out; it starts at the value the client asked to continue
  // after.
  std::int64_t last_;
  std::uint64_t token_;
};

// Anything but plain digits falls back to 0 instead of an error: "12" gives 12, while "-1" and
// "3x" give 0. The cap of 18 digits keeps std::stoll from overflowing, as 999999999999999999 still
// fits into 64 signed bits.
std::int64_t after_value(const Request& req) {
  auto after = req.query_value("after").value_or("");
  if (after.empty() || after.size() > 18 ||
      after.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoll(after);
}

}  // namespace

// The handlers keep a reference to the services, which must outlive the router.
void add_chat_routes(http::Router& router, const Services& s) {
  router.get("/app/chat", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      json out = json::array();
      for (const auto& r : s.conversations->list(caller.session.user_id, agent_query(req)))
        out.push_back(request_json(s, caller.session.user_id, r));
      return Response::json(out);
    });
  });
  router.post(
      "/app/chat",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) { return create(s, caller, req); });
      },
      kMessageBody);
  router.add("DELETE", "/app/chat", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      const auto& user = caller.session.user_id;
      auto agent = agent_query(req);
      // Unfinished requests are stopped before clear() removes them, so the assistant does not go
      // on working on requests that are gone.
      for (const auto& r : s.conversations->list(user, agent))
        if (!r.finished()) s.assistant.stop(user, r.id);
      return Response::json({{"removed", s.conversations->clear(user, agent)}});
    });
  });
  router.add("DELETE", "/app/chat/{id}", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      const auto& user = caller.session.user_id;
      const auto& id = request_id(req);
      // The lookup includes the user, so a request id that belongs to another account is answered
      // as not found.
      if (!s.conversations->find(user, id)) {
        throw http::HttpError(404, "NOT_FOUND", "There is no such request.");
      }
      s.assistant.stop(user, id);
      // Looked up again after stop(), so the answer shows the state that stopping left behind.
      return Response::json(request_json(s, user, *s.conversations->find(user, id)));
    });
  });
  router.get("/app/chat/{id}", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      const auto& user = caller.session.user_id;
      const auto& id = request_id(req);
      // Checked before the stream is opened, because a 404 can no longer be sent once an event
      // stream has begun.
      if (!s.conversations->find(user, id)) {
        throw http::HttpError(404, "NOT_FOUND", "There is no such request.");
      }
      return Response::event_stream(
          std::make_shared<ChatStream>(s.conversations, user, id, after_value(req)));
    });
  });
}

}  // namespace qb::api
