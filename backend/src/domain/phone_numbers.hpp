#pragma once
// Phone numbers as the client writes them.

#include <optional>
#include <string>
#include <string_view>

namespace qb::domain {

// The normal E.164 form of a typed number: trimmed, with spaces, parentheses, full stops and
// hyphens removed, and then "+", a digit 1-9 and 6 to 14 more digits. None when it has no such
// form.
std::optional<std::string> e164(std::string_view typed);

// A contact's phone text: after trimming only an optional leading "+", digits, blanks,
// parentheses, full stops and hyphens, with 7 to 15 digits.
bool is_phone_text(std::string_view text);

// The digits of a phone text ("+1 (415) 555-0142" -> "14155550142").
std::string phone_digits(std::string_view text);

}  // namespace qb::domain
