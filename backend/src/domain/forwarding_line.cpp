/*
 * Works out a line's status from the time and the saved number, and answers small questions about
 * lines, offers and amounts. Nothing is kept between calls: line_at changes its own copy, so the
 * new status exists only in what it returns.
 */
#include "domain/forwarding_line.hpp"

#include <algorithm>

namespace qb::domain {

ForwardingLine line_at(ForwardingLine line, std::int64_t now, const std::string& saved_number) {
  if (line.status == "provisioning" && now >= line.provisioned_at) {
    line.status = "awaiting-forwarding";
  }
  if (line.status == "testing" && now >= line.test_ends_at) {
    // A line with no earlier status recorded goes back to waiting for forwarding.
    line.status = line.status_before_test.empty() ? "awaiting-forwarding" : line.status_before_test;
  }
  // Runs last, on the status the steps above produced. A line whose provisioning has just ended
  // goes straight to "repair-needed" if its number differs, and so does one in an open test.
  if (line.status != "provisioning" && line.status != "closing" &&
      line.business_number != saved_number) {
    line.status = "repair-needed";
  }
  return line;
}

std::string visible_routing_number(const ForwardingLine& line) {
  if (line.routing_after_provisioning && line.status == "provisioning") return "";
  return line.routing_number;
}

bool test_open(const ForwardingLine& line, std::int64_t now) {
  // The end itself is outside the window, which agrees with line_at: at exactly test_ends_at the
  // test is closed in both.
  return line.status == "testing" && !line.test_id.empty() && now < line.test_ends_at;
}

bool line_active(const std::string& status) {
  return status != "provisioning" && status != "closing" && status != "draft";
}

void sort_offers(std::vector<Offer>& offers) {
  std::stable_sort(offers.begin(), offers.end(), [](const Offer& a, const Offer& b) {
    if (a.monthly_cents != b.monthly_cents) return a.monthly_cents < b.monthly_cents;
    return a.upfront_cents < b.upfront_cents;
  });
}

std::string money(std::int64_t cents) {
  auto whole = cents / 100, part = cents % 100;
  // Pads the cents to two digits: 1205 gives 12 and 5, so "12.05".
  return std::to_string(whole) + "." + (part < 10 ? "0" : "") + std::to_string(part);
}

std::optional<std::string> line_country(const std::string& number) {
  if (number.rfind("+1", 0) == 0 && number.size() == 12) return "US";
  if (number.rfind("+44", 0) == 0) return "GB";
  if (number.rfind("+62", 0) == 0) return "ID";
  return std::nullopt;
}

}  // namespace qb::domain
