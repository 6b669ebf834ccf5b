/*
 * Plays the part of a phone carrier: it prices routing numbers, writes the messages that bring a
 * caller-ID code and answers outgoing calls. It keeps no state of its own. A quote draws its
 * prices and numbers from one generator seeded by the inputs, while the other functions are fixed
 * rules on their arguments.
 */
#include "sim/carrier/carrier.hpp"

#include "sim/phone/scenarios.hpp"
#include "util/crypto.hpp"

namespace qb::sim::carrier {

namespace {

// The next number of a small deterministic generator (splitmix64).
std::uint64_t next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Gives the lowest `count` decimal digits, padded with zeros: 7 with a count of 3 becomes "007".
std::string digits(std::uint64_t value, int count) {
  std::string out(static_cast<std::size_t>(count), '0');
  for (int i = count - 1; i >= 0; --i, value /= 10)
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return out;
}

// A number from the ranges set aside for fiction and tests, so that no real subscriber's
// number is ever handed out: 555-01xx in the business number's US area code, 020 7946 0xxx in
// the UK, and a Jakarta 555 number in Indonesia.
std::string routing_number(const std::string& country, const std::string& business_number,
                           std::uint64_t& state) {
  auto pick = next(state);
  if (country == "GB") return "+442079460" + digits(pick % 1000, 3);
  if (country == "ID") return "+62215550" + digits(pick % 1000, 3);
  // Twelve characters are "+1" and ten digits, so +14155550123 gives area 415, and a draw ending
  // in 07 makes +14155550107. Other lengths fall back to 202.
  std::string area = business_number.size() == 12 ? business_number.substr(2, 3) : "202";
  // US area codes start with 2 to 9.
  if (area[0] < '2') area = "202";
  return "+1" + area + "55501" + digits(pick % 100, 2);
}

struct PriceBand {
  // The lowest charges in US cents; quote() adds its random steps on top.
  std::int64_t monthly_from, upfront_from;
};

PriceBand band(const std::string& country) {
  if (country == "GB") return {120, 100};
  if (country == "ID") return {600, 1500};
  return {100, 0};
}

// Puts a space between the characters, "4821" to "4 8 2 1", so that the voice transcript reads the
// code digit by digit.
std::string spaced(const std::string& code) {
  std::string out;
  for (char c : code) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<domain::Offer> quote(const std::string& country, const std::string& business_number,
                                 std::uint64_t seed) {
  // Equal inputs and seed repeat the same prices and numbers; only the offer ids are random. The
  // order of the draws below is part of that result, so moving one changes the quotes.
  std::uint64_t state = seed ^ phone::seed_of(country + "|" + business_number);
  auto b = band(country);
  std::vector<domain::Offer> offers;
  for (int i = 0; i < 3; ++i) {
    domain::Offer o;
    o.id = crypto::hex_encode(crypto::random_bytes(16));
    o.currency = "USD";
    // Monthly charges in steps of 25 cents, so that two offers often tie and the upfront
    // charge decides.
    o.monthly_cents = b.monthly_from + static_cast<std::int64_t>(next(state) % 3) * 25;
    // One of four steps of 50 cents: a US offer costs 0, 50, 100 or 150 upfront.
    o.upfront_cents = b.upfront_from + static_cast<std::int64_t>(next(state) % 4) * 50;
    // The business number may itself lie in the fictional range, and a line cannot forward to
    // itself. Every draw advances `state`, so a repeat tries another number.
    do {
      o.routing_number = routing_number(country, business_number, state);
    } while (o.routing_number == business_number);
    offers.push_back(std::move(o));
  }
  domain::sort_offers(offers);
  return offers;
}

std::int64_t provisioning_ms(const std::string& country) {
  return regulatory_review(country) ? 2 * kMinute : 5 * kSecond;
}

bool regulatory_review(const std::string& country) { return country == "ID"; }

// Any method other than "call" produces the text message. The ten minutes are only wording here;
// no expiry is kept in this function.
MailMessage code_message(const std::string& method, const std::string& business_number,
                         const std::string& code, const std::string& email,
                         const std::string& name) {
  MailMessage m;
  m.to_email = email;
  m.to_name = name;
  if (method == "call") {
    m.kind = "caller-id-call";
    m.subject = "Voice call to " + business_number + " (local simulation)";
    m.body =
        "[A phone call simulated on this computer: no real call was placed. This is what the "
        "local carrier's voice said when " +
        business_number +
        " answered.]\n\n"
        "Hello. This is Quorbell with your business caller ID code. Your code is " +
        spaced(code) + ". Again, your code is " + spaced(code) +
        ". Enter it in Quorbell to verify this number. Goodbye.\n";
  } else {
    m.kind = "caller-id-text";
    m.subject = "Text message to " + business_number + " (local simulation)";
    m.body =
        "[A text message simulated on this computer: no real message was sent. This is the "
        "text the local carrier delivered to " +
        business_number +
        ".]\n\n"
        "Quorbell: your business caller ID code is " +
        code + ". It expires in 10 minutes. Do not share it.\n";
  }
  return m;
}

// Only a text to a toll-free number goes unconfirmed; a call to the same number is confirmed.
bool delivery_confirmed(const std::string& method, const std::string& number_type) {
  return !(method == "sms" && number_type == "toll-free");
}

std::string outbound_outcome(const std::string& to, const std::string& business_number,
                             const std::string& routing_number) {
  // Numbers are compared as text, so both sides need the same form. A line that has no routing
  // number yet is compared with its business number only.
  if (to == business_number || (!routing_number.empty() && to == routing_number)) return "failed";
  return "queued";
}

}  // namespace qb::sim::carrier
