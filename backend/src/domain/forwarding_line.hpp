#pragma once
// A forwarded business line as the service keeps it, and the rules that move it on with the
// clock: provisioning that ends at a known time, a test window that closes by itself, and a
// line whose business number no longer matches the saved settings. Pure: no storage, no clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/clock.hpp"

namespace qb::domain {

inline constexpr std::int64_t kQuoteLifetime = 5 * kMinute;
inline constexpr std::int64_t kTestWindow = 20 * kMinute;

struct ForwardingLine {
  std::string business_number;  // the number that forwards to the routing number
  std::string country;          // "US", "GB" or "ID"
  std::string status = "provisioning";
  std::string routing_number;  // bought at the order
  // The routing number is shown only once provisioning ends (a number waiting for regulatory
  // review is reserved, not yet assigned).
  bool routing_after_provisioning = false;
  std::int64_t provisioned_at = 0;  // when provisioning ends
  std::string test_id;              // the open (or last) connection test
  std::int64_t test_started_at = 0;
  std::int64_t test_ends_at = 0;
  std::string status_before_test;  // what the line returns to when a test window closes
};

// The line as it stands at `now` for the saved business number `saved_number`:
// - provisioning ends at `provisioned_at` (then it waits for forwarding);
// - an open test whose window has passed closes, and the line returns to its earlier status;
// - a line whose saved business number changed needs attention.
ForwardingLine line_at(ForwardingLine line, std::int64_t now, const std::string& saved_number);

// The routing number the client may see now; "" when none is assigned yet.
std::string visible_routing_number(const ForwardingLine& line);

// Whether a connection test is open at `now`.
bool test_open(const ForwardingLine& line, std::int64_t now);

// Whether a test may start (or the line be paused) in this status.
bool line_active(const std::string& status);

// One routing-number offer; charges in cents.
struct Offer {
  std::string id;
  std::string currency;
  std::int64_t upfront_cents = 0;
  std::int64_t monthly_cents = 0;
  std::string routing_number;
};

// Best first: the lowest monthly charge, then the lowest upfront charge; stable otherwise.
void sort_offers(std::vector<Offer>& offers);

// "12.50" for 1250 cents.
std::string money(std::int64_t cents);

// The country of a business number in E.164 form: "US" (+1 and ten digits), "GB" (+44),
// "ID" (+62); none for any other.
std::optional<std::string> line_country(const std::string& number);

}  // namespace qb::domain
