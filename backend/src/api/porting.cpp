// Number porting for one agent: the order with its form, sealed passcodes and private
// documents, the portability check, the simulated carrier review, the letter of authorization
// and the private review package.
//
//   GET    /app/telephony/{agentId}/porting                -> order
//   PUT    /app/telephony/{agentId}/porting                {id, version, form, secrets?} -> {id,
//   version} POST   /app/telephony/{agentId}/portability            -> {eligible, country,
//   lineType, reason} PUT    /app/telephony/{agentId}/documents/{id}?orderId= raw bytes,
//   x-file-name DELETE /app/telephony/{agentId}/documents/{id} GET
//   /app/telephony/{agentId}/documents/{id}?orderId=&expires=&signature=  (a document's url) POST
//   /app/telephony/{agentId}/porting/actions        {id, version, action, ...} GET
//   /app/telephony/{agentId}/porting/loa?orderId=   PDF GET
//   /app/telephony/{agentId}/porting/package?orderId= ZIP (never with passcodes) GET
//   /sim/carrier/porting/us, /uk, /uk-authorization-template.pdf: the local stand-ins for
//          the telephony provider's porting articles and its UK authorization template

#include "api/agent_route.hpp"
#include "api/page_layout.hpp"
#include "api/services.hpp"
#include "data/porting_form.hpp"
#include "data/porting_letter.hpp"
#include "data/porting_orders.hpp"
#include "data/porting_package.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

// The limit for routes with a JSON body: 64 * 1024 is 65,536 bytes.
constexpr http::RouteOptions kForm{.max_body = 64 * 1024};
// Documents arrive as the raw request body, so the route takes its limit from the data layer's own
// maximum instead of repeating the number.
constexpr http::RouteOptions kDocument{.max_body = data::kMaxPortingDocumentBytes, .session = true};
// Compared with domain::text_length of the decoded and trimmed name: 255 passes and 256 is
// refused.
constexpr std::size_t kMaxName = 255;

// Returns a reference into the request, valid only as long as the request is. A malformed id
// answers 404, like a document that does not exist, because it is part of the path. Use it only on
// routes whose pattern has {documentId}, since at throws when the parameter is absent.
const std::string& document_param(const Request& req) {
  const auto& id = req.params.at("documentId");
  if (!domain::is_identifier(id)) {
    throw http::HttpError(404, "NOT_FOUND", "There is no such document.");
  }
  return id;
}

// A missing orderId becomes an empty string and is expected to fail the identifier test, giving
// 400: it is a query parameter the client has to supply. The id is returned by value because it is
// a local string.
std::string order_param(const Request& req) {
  auto id = req.query_value("orderId").value_or("");
  if (!domain::is_identifier(id)) {
    throw http::HttpError(400, "VALIDATION_ERROR", "orderId is required.");
  }
  return id;
}

// The agent's saved line; 404 when the workspace has no such agent.
data::AgentLine require_agent(const Services& s, const std::string& user_id,
                              const std::string& agent_id) {
  auto line =
      s.store.read([&](store::Database& db) { return data::agent_line(db, user_id, agent_id); });
  if (!line) throw http::HttpError(404, "NOT_FOUND", "There is no agent with this id.");
  return *line;
}

// An agent route whose porting refusals are answered as their JSON errors.
void porting_route(http::Router& router, const Services& s, std::string method, std::string pattern,
                   AgentHandler handler, http::RouteOptions options = {}, Body body = Body::None) {
  // Wraps the handler before registering it, so handlers can let a PortingError escape and the
  // client still gets its status, code and message. Other exceptions pass through untouched. The
  // handler is moved into the lambda because it has to live as long as the route.
  agent_route(
      router, s, std::move(method), std::move(pattern),
      [handler = std::move(handler)](const AgentCall& c) {
        try {
          return handler(c);
        } catch (const data::PortingError& e) {
          throw http::HttpError(e.status(), e.code(), e.what());
        }
      },
      options, body);
}

// file_name is placed between quotation marks without escaping, so it must be a plain constant, as
// both callers pass. The two headers make the browser save the file and keep it from guessing
// another type.
Response attachment(std::string bytes, const char* type, const char* file_name) {
  auto res = Response::bytes(std::move(bytes), type);
  res.headers.set("Content-Disposition", std::string("attachment; filename=\"") + file_name + "\"");
  res.headers.set("X-Content-Type-Options", "nosniff");
  return res;
}

// Gathers what the letter needs. The business number comes from the agent's saved line and not
// from the order, so the letter follows a later change of that number.
data::LetterFacts letter_facts(const data::PortingOrder& order, const data::AgentLine& line,
                               std::int64_t now) {
  return {order.id, line.business_number, order.form, now};
}

// The names listed here must match the entries that review_package adds to the archive; rename
// them together.
std::string review_readme() {
  return "Private porting review package (made by the local Quorbell service)\n"
         "\n"
         "This package holds what authorized carrier support needs to review a number port:\n"
         "  order.json                     the order, its form and the carrier review state\n"
         "  letter-of-authorization.pdf    the authorization prepared from the form (unsigned)\n"
         "  documents/                     the documents uploaded to the order\n"
         "\n"
         "Passcodes (transfer PIN, UK mobile PAC) are never part of it. Nothing in it was sent\n"
         "to a carrier: share it only with authorized carrier support.\n";
}

// The private review package of one order: README, the order as JSON, the letter and the
// documents (never the passcodes).
Response review_package(const Services& s, data::PortingOrders& orders, const AgentCall& c) {
  const auto& user = c.user_id;
  // The agent is looked up before the order, so an unknown agent is reported as such even when the
  // orderId is bad too.
  auto line = require_agent(s, user, c.agent_id);
  auto order = orders.require(user, c.agent_id, order_param(c.req));
  // One time serves the letter and generatedAt, so the two always agree.
  auto now = s.clock.now_ms();
  // The client's view of the order supplies the status, the secretsSaved value and the carrier
  // state. The summary below picks single fields from it and from the order instead of copying
  // either whole.
  auto view = orders.to_json(user, order);
  json documents = json::array();
  std::vector<data::ZipEntry> entries;
  entries.push_back({"README.txt", review_readme()});
  entries.push_back({"letter-of-authorization.pdf",
                     data::authorization_letter_pdf(letter_facts(order, line, now))});
  for (const auto& d : order.documents) {
    // The id in front keeps documents with the same name apart: "bill.pdf" under ids d1 and d2
    // goes to archive_name as "d1-bill.pdf" and "d2-bill.pdf". The same path is used in order.json
    // and in the archive.
    auto path = "documents/" + data::archive_name(d.id + "-" + d.name);
    documents.push_back({{"id", d.id},
                         {"name", d.name},
                         {"contentType", d.content_type},
                         {"size", d.size},
                         {"file", path}});
    auto bytes = orders.document_bytes(d);
    // A document whose bytes cannot be had is left out of the archive but remains listed in
    // order.json, so one lost file does not stop the package. The bytes are moved to avoid a
    // second copy of a large document.
    if (bytes) entries.push_back({path, std::move(*bytes)});
  }
  json summary = {{"kind", "quorbell-porting-review"},
                  {"generatedAt", iso8601(now)},
                  {"orderId", order.id},
                  {"version", order.version},
                  {"status", view["status"]},
                  {"businessNumber", line.business_number},
                  {"form", order.form},
                  {"secretsSaved", view["secretsSaved"]},
                  {"documents", documents}};
  // Present only when the view has a provider part; the key is left out otherwise instead of being
  // written as null.
  if (view.contains("provider")) summary["carrierReview"] = view["provider"];
  // The summary can be written only after the loop has filled the document list, yet it should
  // stand second. Inserting at begin() + 1 puts it between README.txt and the letter, and needs
  // the README to be in the list already.
  entries.insert(entries.begin() + 1, {"order.json", summary.dump(2) + "\n"});
  return attachment(data::zip_archive(entries), "application/zip", "private-porting-review.zip");
}

constexpr const char* kUsRequirements =
    "<p>This is the local Quorbell service. The telephony provider's article on porting United "
    "States numbers would open here.</p>"
    "<p>The local carrier simulation asks for what US carriers usually need: the account holder "
    "and service address exactly as the current carrier holds them, the account number, the "
    "transfer PIN, a signed letter of authorization and a recent bill. Toll-free numbers are not "
    "offered.</p>";
constexpr const char* kUkRequirements =
    "<p>This is the local Quorbell service. The telephony provider's article on porting United "
    "Kingdom numbers would open here.</p>"
    "<p>The local carrier simulation asks for the underlying carrier, a signed, dated, "
    "non-editable authorization PDF, a recent bill, and for mobile numbers the PAC. Ranges and "
    "associated lines may need to move together.</p>";

}  // namespace

void add_porting_routes(http::Router& router, const Services& s) {
  // The handlers that work with orders each hold a copy of this shared pointer, so the object
  // lives as long as the routes do. s is held by reference and must outlive the router.
  auto orders = std::make_shared<data::PortingOrders>(s.store, s.clock, s.settings.data_dir);

  router.get("/sim/carrier/porting/us", [](const Request&) {
    return Response::html(local_page("US number porting requirements", kUsRequirements));
  });
  router.get("/sim/carrier/porting/uk", [](const Request&) {
    return Response::html(local_page("UK number porting requirements", kUkRequirements));
  });
  router.get("/sim/carrier/porting/uk-authorization-template.pdf", [&s](const Request&) {
    // The template is the ordinary letter made from the default form, with a placeholder as the
    // order id and no business number, so a change to the letter's layout shows here too.
    data::LetterFacts blank{"(to be filled in)", "", data::default_porting_form(),
                            s.clock.now_ms()};
    auto res = Response::bytes(data::authorization_letter_pdf(blank), "application/pdf");
    // Shown in the browser, so this does not go through attachment, which would make it a
    // download.
    res.headers.set("Content-Disposition", "inline; filename=\"uk-authorization-template.pdf\"");
    return res;
  });

  agent_route(
      router, s, "GET", "/app/telephony/{agentId}/porting", [&s, orders](const AgentCall& c) {
        // Called for its 404 alone; the line it returns is not needed.
        require_agent(s, c.user_id, c.agent_id);
        return Response::json(orders->to_json(c.user_id, orders->find(c.user_id, c.agent_id)));
      });

  porting_route(
      router, s, "PUT", "/app/telephony/{agentId}/porting",
      [orders](const AgentCall& c) {
        const auto& body = c.body;
        std::optional<std::string> id;
        // A missing id and a null id mean the same: the client names no order. save receives that
        // as an empty optional.
        if (body.contains("id") && !body["id"].is_null()) id = http::string_field(body, "id");
        // A missing version, a string and a fraction all become -1 and are refused below together
        // with real negative numbers. Even 2.0 is refused, because JSON reads it as a
        // floating-point number; 0 is accepted.
        auto version = body.contains("version") && body["version"].is_number_integer()
                           ? body["version"].get<std::int64_t>()
                           : -1;
        if (version < 0) {
          throw http::HttpError(400, "VALIDATION_ERROR", "version must be a whole number.");
        }
        std::optional<json> secrets;
        // Missing and null secrets both reach save as an empty optional, so a client can save the
        // form without sending passcodes again.
        if (body.contains("secrets") && !body["secrets"].is_null()) secrets = body["secrets"];
        // A body without a form passes a null value on; judging the form is left to save.
        auto saved =
            orders->save(c.user_id, c.agent_id, id, version, body.value("form", json()), secrets);
        // The id and version come from the saved order, not from the request, so the client has
        // the values to send with its next change.
        return Response::json({{"id", saved.id}, {"version", saved.version}});
      },
      kForm, Body::Json);

  agent_route(router, s, "POST", "/app/telephony/{agentId}/portability", [&s](const AgentCall& c) {
    auto line = require_agent(s, c.user_id, c.agent_id);
    if (line.business_number.empty()) {
      throw http::HttpError(409, "NO_BUSINESS_NUMBER", "Save the business number first.");
    }
    auto p = data::check_portability(line.business_number, line.number_type);
    json out = {{"eligible", p.eligible}, {"country", p.country}, {"lineType", p.line_type}};
    // The reason is added only when there is one, so clients must treat the field as optional.
    if (!p.reason.empty()) out["reason"] = p.reason;
    return Response::json(out);
  });

  porting_route(
      router, s, "PUT", "/app/telephony/{agentId}/documents/{documentId}",
      [&s, orders](const AgentCall& c) {
        // The name is decoded before it is checked, because a header carries it URL-encoded. A
        // control character hidden as an escape, such as %0A, is therefore seen by the test below.
        auto name =
            domain::trim_text(text::url_decode(c.req.header("x-file-name").value_or(""), false));
        // Compares the name with its cleaned form and refuses it when they differ, instead of
        // silently storing a name the user did not choose.
        if (name.empty() || domain::text_length(name) > kMaxName ||
            name != text::strip_controls(name)) {
          throw http::HttpError(400, "INVALID_FILE_NAME", "The document needs a name.");
        }
        require_agent(s, c.user_id, c.agent_id);
        // The whole request body is the document. The name has been checked and the agent found by
        // now, so those refusals come before any bytes are handed over.
        orders->add_document(c.user_id, c.agent_id, order_param(c.req), document_param(c.req), name,
                             c.req.body);
        return Response::json({{"status", true}});
      },
      kDocument);

  agent_route(router, s, "DELETE", "/app/telephony/{agentId}/documents/{documentId}",
              [orders](const AgentCall& c) {
                // A false result means that nothing was removed, which is answered as 404;
                // deleting the same document twice therefore fails the second time.
                if (!orders->remove_document(c.user_id, c.agent_id, document_param(c.req))) {
                  throw http::HttpError(404, "NOT_FOUND", "There is no such document.");
                }
                return Response::json({{"status", true}});
              });

  // A document's url: signed for this account, agent, order and document, and short-lived; the
  // session is needed as well.
  porting_route(router, s, "GET", "/app/telephony/{agentId}/documents/{documentId}",
                [orders](const AgentCall& c) {
                  // A missing expires or signature is passed on as an empty string, so
                  // linked_document makes the decision in every case and its refusal is answered
                  // by porting_route.
                  auto [document, bytes] = orders->linked_document(
                      c.user_id, c.agent_id, order_param(c.req), document_param(c.req),
                      c.req.query_value("expires").value_or(""),
                      c.req.query_value("signature").value_or(""));
                  auto res = Response::bytes(std::move(bytes), document.content_type);
                  // The type is the one held for the uploaded file, so the browser is told to save
                  // the file and not to guess another type; it should not open as a page of this
                  // service.
                  res.headers.set("Content-Disposition", "attachment");
                  res.headers.set("X-Content-Type-Options", "nosniff");
                  return res;
                });

  porting_route(
      router, s, "POST", "/app/telephony/{agentId}/porting/actions",
      [orders](const AgentCall& c) {
        const auto& body = c.body;
        auto id = http::string_field(body, "id");
        // Unlike the PUT above, this tests only that the version is a whole number; whether the
        // value fits the order is for act to decide.
        if (!body.contains("version") || !body["version"].is_number_integer()) {
          throw http::HttpError(400, "VALIDATION_ERROR", "version must be a whole number.");
        }
        // The complete body goes along as the last argument, because an action may bring fields of
        // its own beside id, version and action.
        orders->act(c.user_id, c.agent_id, id, body["version"].get<std::int64_t>(),
                    http::string_field(body, "action"), body);
        return Response::json({{"status", true}});
      },
      kForm, Body::Json);

  porting_route(
      router, s, "GET", "/app/telephony/{agentId}/porting/loa", [&s, orders](const AgentCall& c) {
        auto line = require_agent(s, c.user_id, c.agent_id);
        auto order = orders->require(c.user_id, c.agent_id, order_param(c.req));
        // The letter is made anew for each request from the order's current form and the present
        // time, so a download after an edit shows the edited values.
        auto pdf = data::authorization_letter_pdf(letter_facts(order, line, s.clock.now_ms()));
        return attachment(std::move(pdf), "application/pdf", "carrier-letter-of-authorization.pdf");
      });

  // The package goes through porting_route so that a refusal from orders.require is answered as
  // its JSON error.
  porting_route(router, s, "GET", "/app/telephony/{agentId}/porting/package",
                [&s, orders](const AgentCall& c) { return review_package(s, *orders, c); });
}

}  // namespace qb::api
