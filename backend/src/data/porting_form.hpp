#pragma once
// The porting form that the losing carrier needs, and whether a number can be ported at all.
// Pure functions: no storage, no clock.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qb::data {

// The form of a new order: empty texts, "single" line, no associated numbers, both switches off.
nlohmann::json default_porting_form();

// Why `form` cannot be stored (a sentence for the user), or nothing when it can. The member set
// is closed; texts are at most 500 characters, telephone members at most 24, passcodes are never
// part of the form.
std::optional<std::string> porting_form_error(const nlohmann::json& form);

// The passcodes of an order: {pin, pac}, each at most 100 characters. Why they cannot be
// stored, or nothing.
std::optional<std::string> porting_secrets_error(const nlohmann::json& secrets);

struct Portability {
  bool eligible = false;
  std::string country;    // "US", "GB" or the number's own calling code ("+62")
  std::string line_type;  // "geographic", "mobile", "toll-free", "non-geographic", "unknown"
  std::string reason;     // empty when eligible
};

// US and GB geographic and mobile numbers can be ported; everything else needs another route.
// `number_type` is the saved phone settings' `numberType`, used where the number itself does
// not tell (a US number does not say whether it is mobile).
Portability check_portability(const std::string& e164_number, const std::string& number_type);

}  // namespace qb::data
