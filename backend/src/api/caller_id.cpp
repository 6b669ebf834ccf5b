// The business number as the agent's caller ID, and outgoing business calls from it.
//
//   GET  /app/telephony/{agentId}/identity  -> {status}
//   POST /app/telephony/{agentId}/identity  {action: request|confirm|check, method, code} ->
//   {status} POST /app/telephony/{agentId}/outbound  {id, to, purpose} -> {id, outcome}
//
// Codes reach the user through the local outbox (a text message, or the transcript of the voice
// call that reads the code out). The service keeps only a salted digest of a code, and never
// writes one to its log or into an answer.

#include "account/users.hpp"
#include "api/agent_route.hpp"
#include "api/business_line.hpp"
#include "data/business_calls.hpp"
#include "data/caller_ids.hpp"
#include "data/porting_orders.hpp"
#include "domain/phone_numbers.hpp"
#include "domain/rules.hpp"
#include "sim/carrier/carrier.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::HttpError;
using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};
constexpr std::size_t kMaxPurpose = 1000;

// Six random digits, each drawn without bias.
std::string new_code() {
  std::string code;
  while (code.size() < 6) {
    auto byte = static_cast<unsigned char>(crypto::random_bytes(1)[0]);
    // 250 is the largest multiple of 10 a byte can reach, so each digit gets 25 byte values.
    // Keeping 250 to 255 would favour the digits 0 to 5. For example, 137 gives '7', while 253 is
    // dropped and another byte is drawn.
    if (byte < 250) code.push_back(static_cast<char>('0' + byte % 10));
  }
  return code;
}

// Checks the shape only and is wider than the six digits new_code makes. confirm_code calls it
// first, so malformed input is refused before it is compared with an issued code.
bool is_code(const std::string& code) {
  return code.size() >= 4 && code.size() <= 10 &&
         code.find_first_not_of("0123456789") == std::string::npos;
}

// Looks the status up for the business number saved at this moment, within the same read, so
// number and status belong together.
Response identity_status(const Services& s, const std::string& user_id,
                         const std::string& agent_id) {
  auto status = s.store.read([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    return data::caller_id_status(db, user_id, agent_id, saved.business_number);
  });
  return Response::json({{"status", status}});
}

// Issues the code inside the store write and sends the message after it. The plain code lives in
// this function and in the outgoing message; the answer carries just the status.
Response request_code(const Services& s, const std::string& user_id, const std::string& agent_id,
                      const std::string& method) {
  if (method != "sms" && method != "call")
    throw HttpError(400, "INVALID_METHOD", "method must be sms or call.");
  auto now = s.clock.now_ms();
  auto code = new_code();
  // Carries out of the write callback what the message needs, so that the outbox is written once
  // the store work is finished.
  struct Sent {
    data::CodeIssue issue;
    std::string number, email, name, status;
  };
  auto sent = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    if (saved.business_number.empty()) throw no_business_number();
    // Decides the status the user sees: "pending" when the simulated carrier confirms delivery for
    // this method and number type, otherwise "uncertain". The code is issued and the message
    // written in both cases.
    bool confirmed = sim::carrier::delivery_confirmed(method, saved.number_type);
    Sent out{data::issue_code(db, user_id, agent_id, saved.business_number, method, code, confirmed,
                              now),
             saved.business_number, "", "", confirmed ? "pending" : "uncertain"};
    // A user that is not found leaves email and name empty and does not stop the message.
    if (auto user = account::find_user(db, user_id)) {
      out.email = user->email;
      out.name = user->name;
    }
    return out;
  });
  // Both refusals come before the outbox write, so a code that was not issued is never sent.
  if (sent.issue == data::CodeIssue::AlreadyVerified)
    throw HttpError(409, "ALREADY_VERIFIED", "This business number is already verified.");
  if (sent.issue == data::CodeIssue::TooMany)
    throw HttpError(429, "TOO_MANY_CODES",
                    "Too many codes were sent to this number. Try again in an hour.");
  s.outbox.write(sim::carrier::code_message(method, sent.number, code, sent.email, sent.name), now);
  return Response::json({{"status", sent.status}});
}

// Compares the code against the currently saved business number, so the number is read again here
// instead of being taken from the request.
Response confirm_code(const Services& s, const std::string& user_id, const std::string& agent_id,
                      const std::string& code) {
  if (!is_code(code))
    throw HttpError(400, "INVALID_CODE", "Enter the 4 to 10 digit code you received.");
  auto now = s.clock.now_ms();
  // The result leaves the callback as a value and is turned into an error afterwards, so a wrong
  // or expired code does not end the store write with an exception.
  auto check = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    if (saved.business_number.empty()) throw no_business_number();
    return data::confirm_code(db, user_id, agent_id, saved.business_number, code, now);
  });
  // There is no default case, and the throw below serves TooManyWrong. A CodeCheck value added
  // without its own case would also be answered with that 429.
  switch (check) {
    case data::CodeCheck::Verified:
      return Response::json({{"status", "verified"}});
    case data::CodeCheck::NoCode:
      throw HttpError(409, "NO_CODE", "Send a code to your business number first.");
    case data::CodeCheck::Expired:
      throw HttpError(400, "CODE_EXPIRED", "This code has expired. Send a new code.");
    case data::CodeCheck::Wrong:
      throw HttpError(400, "WRONG_CODE", "That code is not right. Check it and try again.");
    case data::CodeCheck::TooManyWrong:
      break;
  }
  throw HttpError(429, "TOO_MANY_WRONG_CODES", "Too many wrong codes. Send a new code.");
}

// Reads method or code only for the action that needs it. The remaining action, check, goes
// through recheck_caller_id in a store write, unlike identity_status, which uses a read.
Response identity_action(const Services& s, const std::string& user_id, const std::string& agent_id,
                         const json& body) {
  auto action = http::string_field(body, "action");
  if (action == "request")
    return request_code(s, user_id, agent_id, http::string_field(body, "method"));
  if (action == "confirm")
    return confirm_code(s, user_id, agent_id, http::string_field(body, "code"));
  if (action != "check")
    throw HttpError(400, "INVALID_ACTION", "action must be request, confirm or check.");
  auto now = s.clock.now_ms();
  auto status = s.store.write([&](store::Database& db) {
    auto saved = saved_phone_of(db, user_id, agent_id);
    return data::recheck_caller_id(db, user_id, agent_id, saved.business_number, now);
  });
  return Response::json({{"status", status}});
}

// Whether the agent may place business calls from its saved number; refuses otherwise. A
// forwarded line calls from a verified caller ID.
void check_may_call(store::Database& db, const std::string& user_id, const std::string& agent_id,
                    const data::SavedPhone& saved, std::int64_t now) {
  // Runs before the checks below because they depend on a saved number. Each refusal is an
  // exception, so outbound() leaves its write callback before a call is recorded.
  if (saved.business_number.empty()) throw no_business_number();
  if (saved.making_calls == "Never")
    throw HttpError(409, "CALLS_OFF",
                    "Outgoing calls are disabled in this agent’s saved preferences.");
  // Any method other than "forwarding" is treated as a port and needs a porting connection; a
  // verified caller ID does not help there.
  if (saved.method == "forwarding") {
    if (data::caller_id_status(db, user_id, agent_id, saved.business_number) != "verified")
      throw HttpError(409, "CALLER_ID_UNVERIFIED",
                      "Verify your business caller ID before making business calls.");
    return;
  }
  // A ported number is the line's own once the carrier completed the port.
  if (data::porting_connection(db, user_id, agent_id, now)) return;
  throw HttpError(409, "LINE_NOT_READY", "Business calls start once the ported number is ready.");
}

// The id chosen by the client makes the request repeatable. The first request records the call and
// its outcome; a repeat with the same agent, recipient and purpose gets that record back without a
// second call, and a repeat with different details is a 409.
Response outbound(const Services& s, const std::string& user_id, const std::string& agent_id,
                  const json& body) {
  auto id = http::string_field(body, "id");
  auto to = http::string_field(body, "to");
  auto purpose = text::trim(http::string_field(body, "purpose"));
  if (!domain::is_identifier(id))
    throw HttpError(400, "INVALID_ID", "id must be 1 to 100 letters, digits, _ or -.");
  // The number must already be in the form e164 produces; one that it would rewrite is refused,
  // not corrected.
  if (domain::e164(to) != to)
    throw HttpError(400, "INVALID_RECIPIENT",
                    "Use an international recipient number starting with +.");
  // The purpose was trimmed above, so one made of spaces counts as empty. A length of exactly 1000
  // is accepted.
  if (purpose.empty() || domain::text_length(purpose) > kMaxPurpose)
    throw HttpError(400, "INVALID_PURPOSE", "Describe the call's purpose in 1 to 1000 characters.");
  auto now = s.clock.now_ms();
  auto call = s.store.write([&](store::Database& db) {
    // Comes before check_may_call, so a repeated request still gets its first outcome after calls
    // were turned off or the number changed. It shares one write callback with the record below,
    // which keeps lookup and insert together.
    if (auto earlier = data::find_business_call(db, user_id, id)) {
      if (earlier->agent_id != agent_id || earlier->to != to || earlier->purpose != purpose)
        throw HttpError(409, "ID_IN_USE", "This request id belongs to another call.");
      return *earlier;
    }
    auto saved = saved_phone_of(db, user_id, agent_id);
    check_may_call(db, user_id, agent_id, saved, now);
    // The agent may have no current line; the carrier then gets an empty routing number.
    auto line = data::current_line(db, user_id, agent_id, now);
    data::BusinessCall c{id, agent_id, to, purpose, "", ""};
    c.outcome = sim::carrier::outbound_outcome(to, saved.business_number,
                                               line ? line->line.routing_number : "");
    // A queued call gets 16 random bytes as 32 hex characters. Other outcomes go without a request
    // id but are recorded too, so that a repeat finds them.
    if (c.outcome == "queued") c.request_id = crypto::hex_encode(crypto::random_bytes(16));
    data::record_business_call(db, user_id, c, saved.business_number, now);
    return c;
  });
  return Response::json({{"id", call.id}, {"outcome", call.outcome}});
}

}  // namespace

// The two POST routes ask agent_route for a JSON body, which their handlers take from c.body; the
// GET route needs none.
void add_caller_id_routes(http::Router& router, const Services& s) {
  agent_route(router, s, "GET", "/app/telephony/{agentId}/identity",
              [&s](const AgentCall& c) { return identity_status(s, c.user_id, c.agent_id); });
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/identity",
      [&s](const AgentCall& c) { return identity_action(s, c.user_id, c.agent_id, c.body); },
      kSmall, Body::Json);
  agent_route(
      router, s, "POST", "/app/telephony/{agentId}/outbound",
      [&s](const AgentCall& c) { return outbound(s, c.user_id, c.agent_id, c.body); }, kSmall,
      Body::Json);
}

}  // namespace qb::api
