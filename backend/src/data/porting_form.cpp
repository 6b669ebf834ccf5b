/*
 * Defines which members a porting form has, checks forms and passcodes before they are stored, and
 * decides from a number's prefix whether it can be ported. The tables of texts and switches drive
 * both the blank form and the checks, and the blank form in turn serves as the list of allowed
 * names. The two checks stop at the first problem and return it as a sentence for the user. The
 * portability check works from the number and falls back on the saved number type where a +1
 * prefix does not settle the matter.
 */
#include "data/porting_form.hpp"

#include <array>
#include <string_view>

#include "domain/rules.hpp"

namespace qb::data {

using nlohmann::json;

namespace {

constexpr std::size_t kTextLimit = 500;
constexpr std::size_t kNumberLimit = 24;
constexpr std::size_t kSecretLimit = 100;
constexpr std::size_t kMaxAssociated = 200;

struct Member {
  const char* name;
  const char* label;
  std::size_t limit;  // 0: not a text
};

// A text added here becomes part of the blank form, required by the check and limited in length,
// all at once. lineType and associatedNumbers have rules of their own and are handled outside the
// tables.
constexpr std::array kTexts = {
    Member{"holderName", "Account holder", kTextLimit},
    Member{"businessName", "Business name", kTextLimit},
    Member{"authorizedRole", "Your role", kTextLimit},
    Member{"address", "Service address", kTextLimit},
    Member{"city", "City", kTextLimit},
    Member{"region", "State / region", kTextLimit},
    Member{"postcode", "Postcode", kTextLimit},
    Member{"carrier", "Current carrier", kTextLimit},
    Member{"accountNumber", "Account number", kTextLimit},
    Member{"billingNumber", "Billing number", kNumberLimit},
    Member{"rangeStart", "Range start", kNumberLimit},
    Member{"rangeEnd", "Range end", kNumberLimit},
};

constexpr std::array kSwitches = {Member{"partialPort", "Partial port", 0},
                                  Member{"dependenciesReviewed", "Dependencies reviewed", 0}};

// substr cuts its length to what is there, so an s shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

json default_porting_form() {
  json form = json::object();
  for (const auto& m : kTexts) form[m.name] = "";
  form["lineType"] = "single";
  form["associatedNumbers"] = json::array();
  for (const auto& m : kSwitches) form[m.name] = false;
  return form;
}

std::optional<std::string> porting_form_error(const json& form) {
  if (!form.is_object()) return "The porting form must be an object.";
  auto known = default_porting_form();
  // Unknown names are refused here and missing ones by the checks below, so a form that passes has
  // exactly the members of the blank one. A form with a "pin" member fails here, which keeps that
  // passcode out of the stored form.
  for (const auto& [name, value] : form.items()) {
    if (!known.contains(name)) return "The porting form has no member " + name + ".";
  }
  for (const auto& m : kTexts) {
    const auto* v = domain::find(form, m.name);
    if (!v || !v->is_string()) return std::string(m.label) + " must be text.";
    if (domain::text_length(v->get_ref<const std::string&>()) > m.limit) {
      return std::string(m.label) + " can have at most " + std::to_string(m.limit) + " characters.";
    }
  }
  for (const auto& m : kSwitches) {
    const auto* v = domain::find(form, m.name);
    if (!v || !v->is_boolean()) return std::string(m.label) + " must be on or off.";
  }
  const auto* line = domain::find(form, "lineType");
  if (!line || !line->is_string() || (*line != "single" && *line != "multi")) {
    return "Line type must be single or multi.";
  }
  const auto* numbers = domain::find(form, "associatedNumbers");
  if (!numbers || !numbers->is_array()) return "Associated numbers must be a list.";
  if (numbers->size() > kMaxAssociated) {
    return "Associated numbers can list at most " + std::to_string(kMaxAssociated) + " numbers.";
  }
  // An empty list passes; each listed entry must have 1 to 24 characters. The message spells the
  // limit out, so it has to change together with kNumberLimit.
  for (const auto& n : *numbers) {
    if (!n.is_string() || n.get_ref<const std::string&>().empty() ||
        domain::text_length(n.get_ref<const std::string&>()) > kNumberLimit) {
      return "Each associated number must be a number of at most 24 characters.";
    }
  }
  return std::nullopt;
}

std::optional<std::string> porting_secrets_error(const json& secrets) {
  if (!secrets.is_object()) return "Passcodes must be an object with pin and pac.";
  for (const auto& [name, value] : secrets.items()) {
    if (name != "pin" && name != "pac") return "Passcodes have no member " + name + ".";
  }
  // Both members must be present, but either may be empty text. With both empty the check passes,
  // and PortingOrders::save then clears the stored passcodes.
  for (const char* name : {"pin", "pac"}) {
    const auto* v = domain::find(secrets, name);
    if (!v || !v->is_string()) return "Passcodes need both pin and pac as text.";
    if (domain::text_length(v->get_ref<const std::string&>()) > kSecretLimit) {
      return "A passcode can have at most 100 characters.";
    }
  }
  return std::nullopt;
}

Portability check_portability(const std::string& number, const std::string& number_type) {
  Portability p;
  if (starts_with(number, "+1")) {
    p.country = "US";
    // The three characters after "+1" are the area code: a number starting "+1800" gives "800" and
    // counts as toll-free whatever number_type says.
    auto area = number.substr(2, 3);
    constexpr std::array kTollFree = {"800", "833", "844", "855", "866", "877", "888"};
    for (auto code : kTollFree) {
      if (area == code) p.line_type = "toll-free";
    }
    // Only area codes outside the list depend on number_type. A type not named here ends as
    // non-geographic and is therefore not eligible.
    if (p.line_type.empty()) {
      p.line_type = number_type == "mobile"      ? "mobile"
                    : number_type == "local"     ? "geographic"
                    : number_type == "toll-free" ? "toll-free"
                                                 : "non-geographic";
    }
  } else if (starts_with(number, "+44")) {
    p.country = "GB";
    auto rest = number.substr(3);
    // "+447911" leaves "7911" and is mobile, while "+4470" and "+4476" fall through the later
    // tests to non-geographic.
    if (starts_with(rest, "7") && !starts_with(rest, "70") && !starts_with(rest, "76")) {
      p.line_type = "mobile";
    } else if (starts_with(rest, "1") || starts_with(rest, "2")) {
      p.line_type = "geographic";
    } else if (starts_with(rest, "800") || starts_with(rest, "808")) {
      p.line_type = "toll-free";
    } else {
      p.line_type = "non-geographic";
    }
  } else {
    // Takes the first three characters as the calling code, so "+6281" gives "+62"; a shorter
    // number is kept whole.
    auto digits = number.size() > 3 ? number.substr(0, 3) : number;
    p.country = digits;
    p.line_type = "unknown";
    p.reason =
        "Porting is available for US and UK numbers only. Use call forwarding for this number.";
    return p;
  }
  // eligible starts out false, so the other line types only need a reason.
  if (p.line_type == "geographic" || p.line_type == "mobile") {
    p.eligible = true;
  } else if (p.line_type == "toll-free") {
    p.reason =
        "Toll-free numbers move through a separate carrier process that the local carrier "
        "simulation does not offer.";
  } else {
    p.reason =
        "Only geographic and mobile numbers can be ported. Check the number type, or use call "
        "forwarding.";
  }
  return p;
}

}  // namespace qb::data
