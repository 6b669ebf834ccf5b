// /app/data/{key}: the signed-in account's workspace documents.
//
//   GET  -> {value, version}
//   PUT  {value, version} -> {version[, recurring: {value, version}][, memories: {value, version}]}
//        400 INVALID_DOCUMENT, 409 VERSION_CONFLICT, 403 PLAN_LIMIT_EXCEEDED with `feature`

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/documents.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// The largest document body accepted, as large as a whole workspace backup may be.
constexpr http::RouteOptions kDocumentBody{.max_body = 5 * 1024 * 1024, .session = true};

// Both routes take their key through this check, so an unknown name never reaches the document
// store. The result refers into the request.
const std::string& document_key(const Request& req) {
  const auto& key = req.params.at("key");
  if (!domain::is_document_key(key)) {
    throw http::HttpError(404, "NOT_FOUND", "There is no such workspace document.");
  }
  return key;
}

// What the user is told a document is, in refusals.
std::string document_label(const std::string& key) {
  // Keys not listed here fall through to the knowledge label, so a new kind of document needs its
  // own line.
  if (key == "workspace") return "The workspace";
  if (key == "product") return "The settings";
  if (key == "contacts") return "The contact list";
  if (key == "recurring") return "The recurring tasks";
  return "The knowledge";
}

// Refuses a missing, fractional or negative version. The number is read as a double, which is
// exact for whole numbers up to 9007199254740992.
std::int64_t base_version(const json& body) {
  auto it = body.find("version");
  if (it == body.end() || !domain::is_integral(*it) || it->get<double>() < 0) {
    throw http::HttpError(400, "VALIDATION_ERROR",
                          "The field \"version\" must be the version the change is based on.");
  }
  return static_cast<std::int64_t>(it->get<double>());
}

// Only the presence of "value" is checked here. Whether its content is acceptable, the version is
// current and the plan allows it is decided by the store's write, and its outcome is turned into a
// status below.
Response put_document(const Services& s, const Caller& caller, const Request& req) {
  const auto& key = document_key(req);
  json body = http::json_body(req);
  if (!body.contains("value")) {
    throw http::HttpError(400, "VALIDATION_ERROR", "The field \"value\" is required.");
  }
  auto version = base_version(body);
  auto result = s.documents.write(caller.session.user_id, key, body["value"], version);
  using Outcome = data::WriteResult::Outcome;
  // Each refusal returns from inside the switch, so the code after it runs only for a written
  // document.
  switch (result.outcome) {
    case Outcome::Invalid:
      return http::error_response(
          400, "INVALID_DOCUMENT",
          document_label(key) + " could not be saved: " + result.message + ".");
    case Outcome::Conflict:
      // Carries the version reported by the write, so the client learns it together with the
      // refusal.
      return http::error_response(409, "VERSION_CONFLICT",
                                  "Data changed in another tab. Reload before saving.",
                                  {{"version", result.version}});
    case Outcome::PlanLimit:
      return http::error_response(403, "PLAN_LIMIT_EXCEEDED", result.message,
                                  {{"feature", result.feature}});
    case Outcome::Written:
      break;
  }
  json answer = {{"version", result.version}};
  // Saving one document can change others. Those are added under their own keys, for example
  // {version: 8, recurring: {value, version}}, so the client can take over their new versions
  // without reading them again.
  for (const auto& [changed_key, doc] : result.changed) answer[changed_key] = doc.to_json();
  return Response::json(answer);
}

}  // namespace

void add_data_routes(http::Router& router, const Services& s) {
  router.get("/app/data/{key}", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      // Uses the text form of the document, so a large one is sent without building a JSON value
      // for it here.
      auto doc = s.documents.read_text(caller.session.user_id, document_key(req));
      return Response::bytes(doc.to_json_text(), "application/json");
    });
  });
  // Only writing needs the raised body limit, so the options are given to this route and not to
  // the GET above.
  router.add(
      "PUT", "/app/data/{key}",
      [&s](const Request& req) {
        return signed_in(s, req,
                         [&](const Caller& caller) { return put_document(s, caller, req); });
      },
      kDocumentBody);
}

}  // namespace qb::api
