/*
 * Simulates a carrier's review of a number port as a state machine over one JSON value. Each
 * action checks whether it is allowed, throws a ReviewRefusal if not, and otherwise records a
 * pending exchange and returns the new state, which the caller must keep. Nothing here reads a
 * clock: advance, given the current time, finishes a due exchange and then moves a submitted port
 * through its stages. Call it before reading the state or acting on it, as an unfinished exchange
 * blocks further actions. Internal times and details sit under `sim`, which client_view leaves
 * out.
 */
#include "sim/carrier/porting_review.hpp"

#include <algorithm>
#include <cctype>

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::sim::carrier {

using nlohmann::json;

namespace {

constexpr const char* kPendingLine =
    "Waiting for carrier confirmation. Check progress before resending.";

// An empty `accepted` list means that any non-blank value will do. Status goes from empty to
// in-review and then to approved or rejected.
json requirement(const char* id, const char* name, const char* description, const char* type,
                 json accepted = json::array()) {
  return {{"id", id},
          {"name", name},
          {"description", description},
          {"acceptableValues", std::move(accepted)},
          {"fieldType", type},
          {"status", ""},
          {"hasValue", false}};
}

// What this carrier asks for beyond the signed authorization (and the optional recent bill),
// which are sent with their own purposes: by the number's country and type.
json requirements_for(const PortFacts& facts) {
  // The ids must stay stable, since finish_exchange matches by id to carry answers over to a new
  // draft. A US multi-line account gets three entries: PIN, service type and service record.
  json list = json::array();
  if (facts.country == "GB" && facts.line_type == "mobile") {
    list.push_back(requirement("req-pac", "Porting authorisation code",
                               "The PAC that the current mobile provider gave for this number.",
                               "textual"));
  } else {
    list.push_back(requirement("req-pin", "Account transfer PIN",
                               "The transfer PIN or passcode that the current carrier set for "
                               "this account.",
                               "textual"));
  }
  list.push_back(requirement("req-service-type", "Service type",
                             "Whether the current carrier bills the line to a business or to a "
                             "person.",
                             "textual", json::array({"business", "residential"})));
  if (facts.multi_line) {
    list.push_back(requirement("req-csr", "Customer service record",
                               "The carrier's record of every number and feature on the account, "
                               "for line groups, ranges and partial ports.",
                               "document"));
  }
  return list;
}

// Creates the bookkeeping object on first use, because open_review does not include one.
json& sim(json& state) {
  if (!state["sim"].is_object()) state["sim"] = json::object();
  return state["sim"];
}

// Zero stands for "not set", which is why advance tests for it before comparing times.
std::int64_t sim_time(const json& state, const char* name) {
  if (!state.contains("sim")) return 0;
  return state["sim"].value(name, std::int64_t{0});
}

// The pointer leads into `state` and is valid only until the requirements array is replaced.
json* find_requirement(json& state, const std::string& id) {
  for (auto& r : state["requirements"]) {
    if (r.value("id", "") == id) return &r;
  }
  return nullptr;
}

std::string readable_time(std::int64_t ms) {
  auto iso = iso8601(ms);  // 2025-06-16T12:00:00.000Z
  // Cuts out the date and the minutes; the sample above becomes "2025-06-16 12:00 UTC".
  return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

// Returns a reference into `state`, or to a shared empty string when there is no status, as in a
// fresh review.
const std::string& status_of(const json& state) {
  static const std::string none;
  auto it = state.find("status");
  return it != state.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

// A port waiting for its cancellation still counts as submitted, but a cancelled one does not.
bool submitted(const json& state) {
  const auto& s = status_of(state);
  return s == "submitted" || s == "foc-date-confirmed" || s == "ported" || s == "cancel-pending";
}

bool authorization_received(const json& state) {
  return state.contains("sim") && state["sim"].value("authorization", false);
}

void set_review_sync(json& state) {
  bool all = authorization_received(state);
  // Ready needs the signed authorization and every listed requirement approved; the recent bill
  // plays no part. Reading a missing key from a const value is not allowed, so `requirements` must
  // exist, which open_review ensures.
  for (const auto& r : state["requirements"]) all = all && r.value("status", "") == "approved";
  state["sync"] = all ? "ready" : "action-required";
}

// What the carrier still waits for, as the notice says it.
std::string outstanding(const json& state) {
  std::string missing;
  if (!authorization_received(state)) missing = "the signed authorization";
  for (const auto& r : state["requirements"]) {
    if (r.value("status", "") == "approved") continue;
    if (!missing.empty()) missing += ", ";
    missing += r.value("name", "");
  }
  return missing;
}

// There is room for one exchange only, and a second would overwrite the first. Every action
// therefore calls refuse_while_pending before it gets here.
void start_exchange(json& state, const char* kind, std::int64_t now, json detail = {}) {
  auto& s = sim(state);
  s["pendingKind"] = kind;
  s["pendingUntil"] = now + kExchangeMs;
  s["pendingDetail"] = std::move(detail);
  // The first draft shows as "creating" and later exchanges as "busy"; pending() treats both
  // alike.
  state["sync"] =
      (std::string(kind) == "prepare" && !state.value("prepared", false)) ? "creating" : "busy";
  state["notice"] = kPendingLine;
}

void finish_exchange(json& state) {
  auto& s = sim(state);
  std::string kind = s.value("pendingKind", "");
  // The planned end, not the time of the call, is the base for later stages, so a late advance
  // does not delay the port or the cancellation.
  std::int64_t at = s.value("pendingUntil", std::int64_t{0});
  json detail = s.value("pendingDetail", json());
  // Cleared so that the exchange cannot finish twice. Each branch below must also move `sync` away
  // from busy or creating, or the review would stay blocked.
  s.erase("pendingKind");
  s.erase("pendingUntil");
  s.erase("pendingDetail");
  if (kind == "prepare") {
    PortFacts facts{detail.value("country", ""), detail.value("lineType", ""),
                    detail.value("multiLine", false)};
    json fresh = requirements_for(facts);
    // Preparing again keeps the answers to requirements that are still asked for. If the PIN was
    // approved and the account now has several lines, the PIN stays approved, the service record
    // is added unanswered, and the review goes back to action-required.
    for (auto& r : fresh) {
      if (auto* old = find_requirement(state, r["id"])) {
        r["status"] = (*old)["status"];
        r["hasValue"] = (*old)["hasValue"];
      }
    }
    state["requirements"] = std::move(fresh);
    state["prepared"] = true;
    state["status"] = "draft";
    set_review_sync(state);
    auto missing = outstanding(state);
    state["notice"] =
        missing.empty()
            ? std::string("The local carrier simulation accepted the draft.")
            : "The local carrier simulation accepted the draft. It still needs: " + missing + ".";
  } else if (kind == "document" && detail.value("purpose", "") != "") {
    // The authorization and the bill are not in the requirements list, so their arrival is kept as
    // flags under `sim`.
    auto purpose = detail.value("purpose", "");
    s[purpose == "loa" ? "authorization" : "bill"] = true;
    set_review_sync(state);
    auto missing = outstanding(state);
    state["notice"] = "The carrier accepted " +
                      detail.value("document", std::string("the document")) +
                      (purpose == "loa" ? " as the signed authorization" : " as a recent bill") +
                      " (local simulation)." +
                      (missing.empty() ? std::string() : " It still needs: " + missing + ".");
  } else if (kind == "document" || kind == "fulfill") {
    // The outcome was fixed when the value or document was sent and only becomes visible now. A
    // rejected entry loses `hasValue` and can be answered again.
    auto* r = find_requirement(state, detail.value("requirementId", ""));
    bool approved = detail.value("verdict", "approved") == "approved";
    if (r) {
      (*r)["status"] = approved ? "approved" : "rejected";
      (*r)["hasValue"] = approved;
    }
    set_review_sync(state);
    auto name = r ? (*r)["name"].get<std::string>() : std::string("the requirement");
    state["notice"] = approved ? "The carrier accepted " + name + " (local simulation)."
                               : "The carrier did not accept the value for " + name + ".";
  } else if (kind == "submit") {
    state["status"] = "submitted";
    state["sync"] = "submitted";
    state["supportReference"] = detail.value("reference", "");
    state["actions"] = json::array({{{"id", "act-losing-carrier"},
                                     {"type", "Losing carrier confirmation"},
                                     {"status", "pending"}}});
    // Both the confirmation and the completion of the port are timed from this moment.
    s["submittedAt"] = at;
    state["notice"] =
        "The port request was submitted to the local carrier simulation. Keep existing service "
        "active until the port completes.";
  } else if (kind == "cancel") {
    // Once submitted, the carrier has to confirm the cancellation, so it stays pending until
    // `cancelAt`. A mere draft is cancelled at once.
    if (submitted(state)) {
      state["status"] = "cancel-pending";
      state["sync"] = "cancel-pending";
      s["cancelAt"] = at + kCancelConfirmMs;
      state["notice"] = "Cancellation requested. It is final only when the carrier confirms it.";
    } else {
      state["status"] = "cancelled";
      state["sync"] = "cancelled";
      state["notice"] = "The carrier draft was cancelled.";
    }
  }
}

void refuse_while_pending(const json& state) {
  if (pending(state)) throw ReviewRefusal(409, "CARRIER_PENDING", kPendingLine);
}

// Once the port is submitted or cancelled, its answers are fixed. The two cases have separate
// codes because the way forward differs: ask for cancellation, or prepare a new draft.
void refuse_after_submission(const json& state) {
  if (status_of(state) == "cancelled") {
    throw ReviewRefusal(409, "PORT_CANCELLED",
                        "This port request was cancelled. Prepare a new carrier draft first.");
  }
  if (submitted(state)) {
    throw ReviewRefusal(
        409, "PORT_SUBMITTED",
        "The port request was already submitted. Request cancellation to change it.");
  }
}

void refuse_unprepared(const json& state) {
  if (!state.value("prepared", false)) {
    throw ReviewRefusal(409, "NOT_PREPARED", "Prepare the carrier draft first.");
  }
}

}  // namespace

// Has no `status` yet. The two arrays are present from the start because other functions loop over
// them without checking.
json open_review() {
  return {{"sync", "idle"},
          {"prepared", false},
          {"notice",
           "Local carrier simulation: prepare a carrier draft to see what the carrier needs. "
           "Nothing is sent until you choose to."},
          {"requirements", json::array()},
          {"actions", json::array()}};
}

// Looks only at the stored `sync`, not at the time, so an exchange whose time has passed still
// counts until advance has run.
bool pending(const json& state) {
  auto sync = state.value("sync", "");
  return sync == "busy" || sync == "creating" || sync == "uncertain";
}

bool completed(const json& state) { return status_of(state) == "ported"; }

// The steps run in order and each sees the status left by the one before, so a single call after a
// long absence can go from submitted through the confirmed date to ported. Calling again with the
// same time changes nothing more.
json advance(json state, std::int64_t now) {
  if (!state.is_object()) return state;
  auto until = sim_time(state, "pendingUntil");
  if (until != 0 && now >= until) finish_exchange(state);
  // Read after finish_exchange, which may just have set it.
  auto submitted_at = sim_time(state, "submittedAt");
  if (status_of(state) == "submitted" && now >= submitted_at + kScheduleAfterMs) {
    state["status"] = "foc-date-confirmed";
    // The date shown is the very moment, cut to the minute, at which the next step completes the
    // port.
    state["scheduledAt"] = readable_time(submitted_at + kPortAfterMs);
    for (auto& a : state["actions"]) a["status"] = "completed";
    state["notice"] = "The carrier confirmed the port date.";
  }
  if (status_of(state) == "foc-date-confirmed" && now >= submitted_at + kPortAfterMs) {
    state["status"] = "ported";
    state["sync"] = "completed";
    state["notice"] = "The port completed. Calls to the number now reach this agent.";
  }
  auto cancel_at = sim_time(state, "cancelAt");
  // A port in cancel-pending matches neither of the two stages above, so it goes no further while
  // it waits here.
  if (status_of(state) == "cancel-pending" && cancel_at != 0 && now >= cancel_at) {
    state["status"] = "cancelled";
    state["sync"] = "cancelled";
    state.erase("scheduledAt");
    for (auto& a : state["actions"]) a["status"] = "cancelled";
    sim(state).erase("cancelAt");
    state["notice"] = "The carrier confirmed the cancellation.";
  }
  return state;
}

json client_view(const json& state) {
  json out = json::object();
  // A fixed list of fields, so `sim`, with verdicts not yet announced and the support reference of
  // a running submission, stays out.
  for (const char* name : {"sync", "prepared", "notice", "status", "scheduledAt",
                           "supportReference", "requirements", "actions"}) {
    if (state.contains(name)) out[name] = state[name];
  }
  return out;
}

// Reports "draft" until the first prepare exchange has finished, since `prepared` is set only
// then. A prepared draft not yet submitted is "carrier-review".
std::string order_status(const json& state) {
  if (!state.is_object() || !state.value("prepared", false)) return "draft";
  const auto& s = status_of(state);
  if (s == "submitted") return "submitted";
  if (s == "foc-date-confirmed") return "scheduled";
  if (s == "ported") return "completed";
  if (s == "cancel-pending") return "cancel-requested";
  if (s == "cancelled") return "cancelled";
  return "carrier-review";
}

json prepare(json state, const PortFacts& facts, std::int64_t now) {
  refuse_while_pending(state);
  if (status_of(state) == "cancelled") {
    // After a cancellation the old answers are dropped and the review starts over. An open draft
    // keeps its answers through the merge in finish_exchange.
    state = open_review();
  } else if (submitted(state)) {
    refuse_after_submission(state);
  }
  // The facts travel with the exchange because the requirements are worked out only when it
  // finishes.
  start_exchange(
      state, "prepare", now,
      {{"country", facts.country}, {"lineType", facts.line_type}, {"multiLine", facts.multi_line}});
  return state;
}

// `purpose` is "loa", "bill" or the id of a requirement that asks for a document. Only the
// authorization has to be a PDF.
json send_document(json state, const std::string& purpose, const std::string& document_name,
                   bool is_pdf, std::int64_t now) {
  refuse_while_pending(state);
  refuse_unprepared(state);
  refuse_after_submission(state);
  if (purpose == "loa" || purpose == "bill") {
    if (purpose == "loa" && !is_pdf) {
      throw ReviewRefusal(422, "AUTHORIZATION_NOT_PDF",
                          "Send the signed authorization as a non-editable PDF.");
    }
    start_exchange(state, "document", now, {{"purpose", purpose}, {"document", document_name}});
    return state;
  }
  auto* r = find_requirement(state, purpose);
  if (!r || (*r)["fieldType"] != "document") {
    throw ReviewRefusal(422, "UNKNOWN_REQUIREMENT", "The carrier did not ask for this document.");
  }
  (*r)["status"] = "in-review";
  (*r)["hasValue"] = true;
  // A requested document is always approved when the exchange ends; its content is not examined.
  start_exchange(
      state, "document", now,
      {{"requirementId", purpose}, {"document", document_name}, {"verdict", "approved"}});
  return state;
}

json fulfill(json state, const std::string& requirement_id, const std::string& value,
             std::int64_t now) {
  refuse_while_pending(state);
  refuse_unprepared(state);
  refuse_after_submission(state);
  auto* r = find_requirement(state, requirement_id);
  if (!r || (*r)["fieldType"] != "textual") {
    throw ReviewRefusal(422, "UNKNOWN_REQUIREMENT", "The carrier did not ask for this value.");
  }
  if (text::trim(value).empty()) {
    throw ReviewRefusal(422, "VALUE_REQUIRED", "Enter the value the carrier asked for.");
  }
  bool accepted = true;
  const auto& allowed = (*r)["acceptableValues"];
  // Case and outer spaces do not matter: " Business " matches "business". Without a list, as for
  // the PIN, every non-blank value is accepted.
  if (!allowed.empty()) {
    auto typed = text::to_lower(text::trim(value));
    accepted = std::any_of(allowed.begin(), allowed.end(), [&](const json& v) {
      return text::to_lower(v.get<std::string>()) == typed;
    });
  }
  (*r)["status"] = "in-review";
  (*r)["hasValue"] = true;
  // A value outside the list is no refusal here: the verdict arrives after the exchange, as from a
  // real carrier. The value itself is not stored in the state.
  start_exchange(
      state, "fulfill", now,
      {{"requirementId", requirement_id}, {"verdict", accepted ? "approved" : "rejected"}});
  return state;
}

json submit(json state, bool attested, const std::string& order_id, std::int64_t now) {
  refuse_while_pending(state);
  refuse_unprepared(state);
  refuse_after_submission(state);
  if (!attested) {
    throw ReviewRefusal(
        400, "ATTESTATION_REQUIRED",
        "Confirm that you are authorized to transfer this number before submitting.");
  }
  // Only set_review_sync gives "ready", so this one test covers the authorization and all
  // requirements.
  if (state.value("sync", "") != "ready") {
    throw ReviewRefusal(
        409, "NOT_READY",
        "The carrier still needs the requirements marked as missing before the port "
        "can be submitted.");
  }
  // Derived from the order id, so the same order always gets the same reference: "LOCAL-" and
  // eight hex digits in capitals.
  auto reference = "LOCAL-" + crypto::hex_encode(crypto::sha256(order_id)).substr(0, 8);
  std::transform(reference.begin(), reference.end(), reference.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  start_exchange(state, "submit", now, {{"reference", reference}});
  return state;
}

// Works on a draft as well as on a submitted port; finish_exchange decides which of the two it is
// when the exchange ends.
json cancel(json state, std::int64_t now) {
  refuse_while_pending(state);
  const auto& s = status_of(state);
  if (s == "ported") {
    throw ReviewRefusal(409, "PORT_COMPLETED",
                        "The port has completed. A completed port requires a separate port-out "
                        "process.");
  }
  if (s == "cancelled" || s == "cancel-pending") {
    throw ReviewRefusal(409, "ALREADY_CANCELLED", "Cancellation was already requested.");
  }
  // Passes no detail, so the cancel branch of finish_exchange must not read any: value() throws on
  // null.
  start_exchange(state, "cancel", now);
  return state;
}

}  // namespace qb::sim::carrier
