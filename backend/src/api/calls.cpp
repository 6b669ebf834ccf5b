// /app/telephony/calls: the call log, transcripts, recordings, live audio tickets and call
// controls.
//
//   GET  /app/telephony/calls?agentId=&q=&call=&before=  -> {calls, next}, newest first
//   GET  /app/telephony/calls?urgent=live                -> {alerts} of live urgent calls
//   GET  /app/telephony/calls/{id}/transcript             -> {summary, text}
//   GET  /app/telephony/calls/{id}/recording              -> audio/wav (byte ranges)
//   POST /app/telephony/calls/{id}/listen[?mode=join]     -> {path} of the live audio socket
//   POST /app/telephony/calls {sessionId, action, digits?} -> {ok, outcome, message}

#include "api/phone_support.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"
#include "sim/phone/call_log.hpp"
#include "sim/phone/live_socket.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;
namespace phone = sim::phone;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};

// Searches with the user id as well as the call id, and returns a copy that stays valid after the
// read has ended.
phone::CallRecord call_of(const Services& s, const std::string& user_id, const std::string& id) {
  auto call = s.store.read([&](store::Database& db) { return phone::find_call(db, user_id, id); });
  if (!call) throw http::HttpError(404, "NOT_FOUND", "This call does not exist.");
  return *call;
}

// Serves two answers from one path. urgent=live returns alerts at once and ignores the other
// parameters; any other value of urgent falls through to the paged call log.
Response list(const Services& s, const Caller& caller, const Request& req) {
  const auto& user = caller.session.user_id;
  if (req.query_value("urgent").value_or("") == "live") {
    json alerts = json::array();
    auto calls = s.store.read([&](store::Database& db) { return phone::live_calls(db, user); });
    for (const auto& c : calls) {
      if (!c.urgent) continue;
      json a = {{"id", c.id},
                {"agentId", c.agent_id},
                {"agentName", c.agent_name},
                {"externalNumber", c.external_number}};
      // Empty names and reasons are left out of the alert, so a client has to treat both members
      // as optional.
      if (!c.contact_name.empty()) a["contactName"] = c.contact_name;
      if (!c.alert_reason.empty()) a["alertReason"] = c.alert_reason;
      alerts.push_back(std::move(a));
    }
    return Response::json({{"alerts", alerts}});
  }
  phone::CallQuery query;
  query.agent_id = req.query_value("agentId").value_or("");
  query.q = req.query_value("q").value_or("");
  query.call_id = req.query_value("call").value_or("");
  query.before = req.query_value("before").value_or("");
  // Counts bytes, not characters; a longer search is shortened instead of refused.
  if (query.q.size() > 400) query.q.resize(400);
  // The actions are gathered in the same read and in the same order as the calls, because the loop
  // below pairs them by index. Filtering or sorting one of the two alone would attach actions to
  // the wrong call.
  auto [page, actions] = s.store.read([&](store::Database& db) {
    auto p = phone::list_calls(db, user, query);
    std::vector<json> a;
    for (const auto& c : p.calls) a.push_back(phone::call_actions(db, c.id));
    return std::make_pair(std::move(p), std::move(a));
  });
  json calls = json::array();
  for (std::size_t i = 0; i < page.calls.size(); ++i) {
    // Has to come before call_json, which turns the refreshed record into the answer.
    s.phone.refresh(page.calls[i]);
    calls.push_back(phone::call_json(page.calls[i], actions[i]));
  }
  return Response::json({{"calls", calls}, {"next", page.next ? json(*page.next) : json(nullptr)}});
}

// One byte range of "Range: bytes=a-b" over `size` bytes; none for no header or one this
// answer ignores (several ranges); `unsatisfiable` when it lies outside.
struct ByteRange {
  // Both ends are inclusive, so a range covers last - first + 1 bytes.
  std::size_t first = 0, last = 0;
};
// With 1000 bytes, "bytes=0-99" gives 0 to 99, "bytes=900-" gives 900 to 999, "bytes=-200" gives
// 800 to 999, and "bytes=1000-" sets unsatisfiable. No value with the flag unset means the caller
// sends the whole recording, which is also what malformed headers get.
std::optional<ByteRange> byte_range(const std::optional<std::string>& header, std::size_t size,
                                    bool& unsatisfiable) {
  unsatisfiable = false;
  if (!header) return std::nullopt;
  auto h = text::trim(*header);
  if (h.rfind("bytes=", 0) != 0 || h.find(',') != std::string::npos) return std::nullopt;
  auto spec = h.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto a = text::trim(spec.substr(0, dash)), b = text::trim(spec.substr(dash + 1));
  auto number = [](const std::string& t) -> std::optional<std::size_t> {
    // The limit of 15 digits keeps stoull from overflowing and throwing, and the digit check
    // excludes signs, which stoull would accept.
    if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return static_cast<std::size_t>(std::stoull(t));
  };
  ByteRange r;
  if (a.empty()) {  // the last n bytes
    auto n = number(b);
    if (!n) return std::nullopt;
    // Catches an empty recording before size - 1 is computed below, which would wrap around.
    if (*n == 0 || size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    // Asking for more bytes than there are gives the whole recording: the last 5000 of 1000 start
    // at 0.
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
    return r;
  }
  auto first = number(a);
  if (!first) return std::nullopt;
  // For an open end, first stands in for last so that the order check passes. The real end is set
  // further down, after first < size has shown that size is at least 1.
  auto last = b.empty() ? std::optional<std::size_t>(*first) : number(b);
  if (!last || *last < *first) return std::nullopt;
  if (*first >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  if (b.empty()) last = size - 1;
  r.first = *first;
  // An end past the recording is shortened, not refused: 900-5000 over 1000 bytes becomes 900 to
  // 999.
  r.last = std::min(*last, size - 1);
  return r;
}

// Answers with one of three statuses: 416 for a range outside the recording, 206 for a usable
// range and 200 for the whole file. The call is looked up for the caller first, so its recording
// is read only after that succeeds.
Response recording(const Services& s, const Caller& caller, const Request& req) {
  auto call = call_of(s, caller.session.user_id, req.params.at("id"));
  auto wav = call.has_recording
                 ? s.store.read([&](store::Database& db) { return phone::recording(db, call.seq); })
                 : std::nullopt;
  if (!wav) throw http::HttpError(404, "NO_RECORDING", "This call has no recording.");
  bool unsatisfiable = false;
  auto range = byte_range(req.header("range"), wav->size(), unsatisfiable);
  Response res;
  if (unsatisfiable) {
    res = Response::bytes("", "audio/wav", 416);
    res.headers.set("Content-Range", "bytes */" + std::to_string(wav->size()));
  } else if (range) {
    // The + 1 is there because last is inclusive: 0 to 99 is 100 bytes, announced as "bytes
    // 0-99/1000".
    res = Response::bytes(wav->substr(range->first, range->last - range->first + 1), "audio/wav",
                          206);
    res.headers.set("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                         std::to_string(range->last) + "/" +
                                         std::to_string(wav->size()));
  } else {
    res = Response::bytes(std::move(*wav), "audio/wav");
  }
  // The shared headers are set after the branches, since each branch assigns a new response and
  // would discard headers set earlier.
  res.headers.set("Accept-Ranges", "bytes");
  res.headers.set("Content-Disposition", "inline; filename=\"call-" + call.id + ".wav\"");
  res.headers.set("Cache-Control", "private, no-store");
  return res;
}

// Checks only the shape of the id here; action and digits go to the phone service as they are. An
// outcome with ok false is still returned as an ordinary JSON answer, so clients must look at ok
// and not just at the status.
Response control(const Services& s, const Caller& caller, const Request& req) {
  auto body = http::json_body(req);
  auto id = http::string_field(body, "sessionId");
  auto action = http::string_field(body, "action");
  auto digits = http::string_field(body, "digits");
  if (!domain::is_identifier(id))
    throw http::HttpError(404, "NOT_FOUND", "This call does not exist.");
  auto result =
      phone_call([&] { return s.phone.control(caller.session.user_id, id, action, digits); });
  return Response::json(
      {{"ok", result.ok}, {"outcome", result.outcome}, {"message", result.message}});
}

}  // namespace

void add_call_routes(http::Router& router, const Services& s) {
  router.get("/app/telephony/calls", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) { return list(s, caller, req); });
  });
  router.post(
      "/app/telephony/calls",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) { return control(s, caller, req); });
      },
      kSmall);
  router.get("/app/telephony/calls/{id}/transcript", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      auto call = call_of(s, caller.session.user_id, req.params.at("id"));
      return Response::json({{"summary", call.summary}, {"text", call.transcript}});
    });
  });
  router.get("/app/telephony/calls/{id}/recording", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) { return recording(s, caller, req); });
  });
  router.post(
      "/app/telephony/calls/{id}/listen",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller& caller) {
          const auto& id = req.params.at("id");
          // Only the exact value "join" asks to join; a missing or different mode gives a ticket
          // with join false.
          bool join = req.query_value("mode").value_or("") == "join";
          auto ticket =
              phone_call([&] { return s.phone.issue_ticket(caller.session.user_id, id, join); });
          // The ticket travels in the query string of the socket path. Both id and ticket are
          // encoded so that special characters cannot alter the path or the query.
          return Response::json(
              {{"path", std::string(phone::kLiveAudioPrefix) + text::url_encode(id) +
                            "?ticket=" + text::url_encode(ticket)}});
        });
      },
      kSmall);
}

}  // namespace qb::api
