/*
 * Finds a trade by name in a text and lists made-up businesses for it from one fixed table.
 * Callers pass the result of trade_in on to businesses, which works out phone numbers and listing
 * pages from table positions and names. Because of that, reordering kTrades or its names changes
 * the numbers handed out.
 */
#include "sim/assistant/directory.hpp"

#include <array>

namespace qb::sim::assistant {

namespace {

// `singular` is the key that businesses compares with; `plural` is also the folder in the listing
// address.
struct Trade {
  const char* singular;
  const char* plural;
  std::array<const char*, 6> names;
};

// Exchange numbers 555-0100 to 555-0199 are set aside for fiction.
constexpr std::array kTrades = {
    Trade{"plumber",
          "plumbers",
          {"Harbor Pipe & Drain", "Bluewater Plumbing", "Mendez Family Plumbers",
           "Copperline Plumbing Co.", "Quickfix Leak Repair", "Northside Rooter"}},
    Trade{"electrician",
          "electricians",
          {"Brightwire Electric", "Voltworks Electrical", "Sparks & Sons",
           "Circuit City Electricians", "Lumen Electrical Services", "Oakridge Electric"}},
    Trade{"dentist",
          "dentists",
          {"Smile Studio Dental", "Maple Grove Dentistry", "Riverside Family Dental",
           "Pearl Dental Care", "Downtown Dental Group", "Sunrise Dental"}},
    Trade{"mechanic",
          "mechanics",
          {"Gearhead Auto Repair", "Main Street Garage", "Precision Auto Care", "Torque Masters",
           "Eastside Auto Clinic", "Reliable Motors Service"}},
    Trade{"florist",
          "florists",
          {"Petal & Stem", "Bloom Room Florist", "Wildflower Studio", "The Rose Cart",
           "Green Thumb Flowers", "Lily Lane Florals"}},
    Trade{"caterer",
          "caterers",
          {"Silver Spoon Catering", "Harvest Table Events", "Citrus & Sage Catering",
           "Feast Collective", "Golden Platter", "Fireside Kitchen Catering"}},
    Trade{"cleaner",
          "cleaners",
          {"Sparkle Home Cleaning", "Fresh Start Cleaners", "Tidy Nest Services",
           "Crystal Clear Cleaning", "Evergreen Janitorial", "Shine Bright Maids"}},
    Trade{"locksmith",
          "locksmiths",
          {"KeyPoint Locksmiths", "Secure Lock & Key", "24/7 Lockout Rescue", "Anchor Locksmith",
           "Deadbolt Bros.", "Citywide Keys"}},
};

// Each run of other characters becomes one dash, with none at the start or end: "24/7 Lockout
// Rescue" gives "24-7-lockout-rescue".
std::string slug(std::string_view name) {
  std::string out;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
    else if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace

std::string trade_in(std::string_view text) {
  // Table order decides, not the order in the text: "a florist or a plumber" gives "plumber". The
  // text must be lower case already.
  for (const auto& t : kTrades) {
    if (text.find(t.plural) != std::string_view::npos ||
        text.find(t.singular) != std::string_view::npos)
      return t.singular;
  }
  return "";
}

std::vector<Business> businesses(const std::string& trade, std::size_t count) {
  std::vector<Business> out;
  for (std::size_t ti = 0; ti < kTrades.size(); ++ti) {
    const auto& t = kTrades[ti];
    // Needs the exact singular form; a plural or unknown trade ends in an empty list.
    if (trade != t.singular) continue;
    // A `count` above six still gives the six names there are.
    for (std::size_t i = 0; i < t.names.size() && out.size() < count; ++i) {
      // Every trade has a block of ten numbers, so a trade can hold at most ten names before
      // blocks overlap. The third electrician has ti = 1 and i = 2, giving 112, padded to 0112.
      auto line = 100 + ti * 10 + i;  // 0100 .. 0179
      out.push_back(
          {t.names[i], "+1415555" + std::string(line < 1000 ? "0" : "") + std::to_string(line),
           "https://directory.example/" + std::string(t.plural) + "/" + slug(t.names[i])});
    }
  }
  return out;
}

std::vector<std::string> trades() {
  std::vector<std::string> out;
  for (const auto& t : kTrades) out.emplace_back(t.plural);
  return out;
}

}  // namespace qb::sim::assistant
