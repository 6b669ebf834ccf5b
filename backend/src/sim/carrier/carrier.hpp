#pragma once
// The simulated carrier network behind forwarded lines: routing-number quotes and numbers in
// the business number's country, how long provisioning takes (Indonesian numbers wait for a
// regulatory review), the text message or voice call that brings a caller-ID code, and whether
// the carrier takes an outgoing business call. Deterministic: everything follows from its
// inputs and a seed. Nothing here reaches a real carrier, and its texts say so.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/forwarding_line.hpp"
#include "sim/outbox.hpp"

namespace qb::sim::carrier {

// Three offers for a routing number in `country` ("US", "GB", "ID") near `business_number`,
// best first. `seed` varies prices and numbers between quotes.
std::vector<domain::Offer> quote(const std::string& country, const std::string& business_number,
                                 std::uint64_t seed);

// How long the carrier takes to activate an ordered routing number, and whether it first waits
// for a regulatory review (identity and address documents, Indonesia).
std::int64_t provisioning_ms(const std::string& country);
bool regulatory_review(const std::string& country);

// A caller-ID code on its way to the business number: a text message or the transcript of the
// voice call that reads it out, as an outbox message to the account's address.
MailMessage code_message(const std::string& method, const std::string& business_number,
                         const std::string& code, const std::string& email,
                         const std::string& name);

// Whether the carrier confirms that the code reached the number. Texts to toll-free numbers
// are sent without a delivery receipt.
bool delivery_confirmed(const std::string& method, const std::string& number_type);

// What the carrier answers to an outgoing business call from the line: it rejects a call to
// the line's own business or routing number ("failed"), and takes any other ("queued").
std::string outbound_outcome(const std::string& to, const std::string& business_number,
                             const std::string& routing_number);

}  // namespace qb::sim::carrier
