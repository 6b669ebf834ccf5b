#pragma once
// The simulated carrier's side of a porting order: a deterministic state machine driven by the
// service clock. Each exchange with the carrier (preparing the draft, sending a document or a
// value, submitting, cancelling) is pending for a few seconds; a submitted port is scheduled,
// then completes on its scheduled date. Pure functions over the stored JSON state: the caller
// stores what they answer.
//
// Stored state: the members the client reads (`sync`, `prepared`, `notice`, `status`,
// `scheduledAt`, `supportReference`, `requirements`, `actions`) and the simulator's own under
// `sim` (never shown).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace qb::sim::carrier {

// An action the carrier does not accept now.
class ReviewRefusal : public std::runtime_error {
 public:
  ReviewRefusal(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

inline constexpr std::int64_t kExchangeMs = 3'000;            // one pending exchange
inline constexpr std::int64_t kScheduleAfterMs = 60'000;      // submitted -> date confirmed
inline constexpr std::int64_t kPortAfterMs = 24 * 3'600'000;  // submitted -> ported
inline constexpr std::int64_t kCancelConfirmMs = 60'000;      // cancel requested -> cancelled

// What the carrier's requirements depend on.
struct PortFacts {
  std::string country;    // "US" or "GB"
  std::string line_type;  // "geographic", "mobile", ...
  bool multi_line = false;
};

// The state of an order the carrier has not seen yet.
nlohmann::json open_review();

// `state` brought up to `now`: finished exchanges, scheduling and completion.
nlohmann::json advance(nlohmann::json state, std::int64_t now);

// The members the client reads.
nlohmann::json client_view(const nlohmann::json& state);

// The order's status that follows from the carrier state: "draft", "carrier-review",
// "submitted", "scheduled", "completed", "cancel-requested" or "cancelled".
std::string order_status(const nlohmann::json& state);

bool pending(const nlohmann::json& state);
bool completed(const nlohmann::json& state);

// The actions; each takes a state already advanced to `now` and throws ReviewRefusal.
nlohmann::json prepare(nlohmann::json state, const PortFacts& facts, std::int64_t now);
// `purpose` "loa", "bill" or the id of a document requirement; `is_pdf` of the document's bytes.
nlohmann::json send_document(nlohmann::json state, const std::string& purpose,
                             const std::string& document_name, bool is_pdf, std::int64_t now);
// `value` is what the user typed or the saved passcode; it is checked and then forgotten.
nlohmann::json fulfill(nlohmann::json state, const std::string& requirement_id,
                       const std::string& value, std::int64_t now);
nlohmann::json submit(nlohmann::json state, bool attested, const std::string& order_id,
                      std::int64_t now);
nlohmann::json cancel(nlohmann::json state, std::int64_t now);

}  // namespace qb::sim::carrier
