// /app/files: files attached in conversations or uploaded as knowledge, per agent.
//
//   PUT    /app/files/{id}          raw bytes; x-file-name (URI-encoded), x-agent-id,
//                                   x-share-with-calls -> file record
//   GET    /app/files/{id}          the bytes
//   GET    /app/files/{id}?preview  the bytes of an image (404 for other files)
//   DELETE /app/files/{id}          -> {status: true}
//   GET    /app/files?agent=        -> [file record]
//
// A document (not an image) also becomes a "File" knowledge item of its agent in `memories`,
// and stays "queued" until its text has been read into that item (or "failed" with `error`).

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "domain/workspace_document.hpp"
#include "http/errors.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// The same constant is checked again in put_file(), whose refusal text names 10 MB; change the
// limit and the text together.
constexpr http::RouteOptions kFileBody{.max_body = data::kMaxFileBytes, .session = true};
// Counted with domain::text_length after decoding, so "%20" counts as the one blank it stands for.
constexpr std::size_t kMaxName = 255;

// A malformed id is answered like an unknown file. The result refers into the request's
// parameters.
const std::string& file_id(const Request& req) {
  const auto& id = req.params.at("id");
  if (!domain::is_identifier(id)) throw http::HttpError(404, "NOT_FOUND", "There is no such file.");
  return id;
}

// Checks the name, type, size, agent and sharing flag before the first write, so a refused upload
// leaves neither a file nor a knowledge item.
Response put_file(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  data::FileRecord record;
  record.id = file_id(req);
  // The name travels URI-encoded because header values cannot carry every character:
  // "My%20plan.pdf" becomes "My plan.pdf".
  record.name = domain::trim_text(text::url_decode(req.header("x-file-name").value_or(""), false));
  // A name that strip_controls() would change contains control characters, so "a%0Ab.pdf", which
  // decodes to a line break in the middle, is refused.
  if (record.name.empty() || domain::text_length(record.name) > kMaxName ||
      record.name != text::strip_controls(record.name)) {
    throw http::HttpError(400, "INVALID_FILE_NAME", "The file needs a name.");
  }
  // The kind of file is judged by its name alone. The content type stored below is derived from
  // the same extension, not from a header sent by the client.
  auto extension = data::file_extension(record.name);
  bool image = data::is_image_extension(extension);
  if (!image && !data::is_document_extension(extension)) {
    throw http::HttpError(400, "UNSUPPORTED_FILE_TYPE", "Unsupported file type.");
  }
  if (req.body.empty() || req.body.size() > data::kMaxFileBytes) {
    throw http::HttpError(400, "INVALID_FILE_SIZE", "Choose a non-empty file up to 10 MB.");
  }
  record.agent_id = req.header("x-agent-id").value_or("");
  // The identifier test comes first, so a malformed agent id is refused without reading the
  // workspace.
  if (!domain::is_identifier(record.agent_id) ||
      !domain::agent_ids(s.documents.read(user, "workspace").value).count(record.agent_id)) {
    throw http::HttpError(404, "AGENT_NOT_FOUND", "This agent no longer exists.");
  }
  // A missing header means "false", while any other spelling, such as "TRUE", is refused instead
  // of being guessed at.
  auto share = req.header("x-share-with-calls").value_or("false");
  if (share != "true" && share != "false") {
    throw http::HttpError(400, "VALIDATION_ERROR", "x-share-with-calls must be true or false.");
  }
  // An image is never shared with calls, even when the header asks for it.
  record.share_with_calls = !image && share == "true";
  record.content_type = data::content_type_for(extension);
  // Images have no text to read, so they are ready at once; documents wait for the processor.
  record.status = image ? "ready" : "queued";
  s.files.put(user, record, req.body);
  // Read back from the store, because the record built above lacks values such as the size.
  auto stored = *s.files.find(user, record.id);
  if (!image) {
    // The knowledge item is recorded before the file is submitted, because the processor reads the
    // text into that item. At this point its text is still empty.
    data::record_file_knowledge(s.documents, user, stored, "");
    s.processor.submit(user, stored.id);
  }
  return Response::json(stored.to_json());
}

Response get_file(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  const auto& id = file_id(req);
  auto record = s.files.find(user, id);
  if (!record) throw http::HttpError(404, "NOT_FOUND", "There is no such file.");
  // Only the presence of the parameter counts, so "?preview=0" asks for a preview as well.
  if (req.query().count("preview") &&
      !data::is_image_extension(data::file_extension(record->name))) {
    throw http::HttpError(404, "NO_PREVIEW", "This file has no preview.");
  }
  // The record and the bytes are fetched separately, so the bytes can be missing although the
  // record was found. Both cases give the same 404.
  auto bytes = s.files.bytes(user, id);
  if (!bytes) throw http::HttpError(404, "NOT_FOUND", "There is no such file.");
  auto res = Response::bytes(std::move(*bytes), record->content_type);
  // The content type comes from the file name, so the browser is told to keep to it and not to
  // guess another from the bytes.
  res.headers.set("X-Content-Type-Options", "nosniff");
  return res;
}

}  // namespace

void add_file_routes(http::Router& router, const Services& s) {
  router.add(
      "PUT", "/app/files/{id}",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) { return put_file(s, caller, req); });
      },
      kFileBody);
  router.get("/app/files/{id}", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) { return get_file(s, caller, req); });
  });
  router.add("DELETE", "/app/files/{id}", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      // remove() reports false when this user has no such file, so deleting the same file a second
      // time gives a 404.
      if (!s.files.remove(caller.session.user_id, file_id(req))) {
        throw http::HttpError(404, "NOT_FOUND", "There is no such file.");
      }
      return Response::json({{"status", true}});
    });
  });
  router.get("/app/files", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto agent = req.query_value("agent").value_or("");
      if (!domain::is_identifier(agent)) {
        throw http::HttpError(400, "INVALID_AGENT", "Choose an agent first.");
      }
      json out = json::array();
      for (const auto& f : s.files.list(caller.session.user_id, agent)) out.push_back(f.to_json());
      return Response::json(out);
    });
  });
}

}  // namespace qb::api
