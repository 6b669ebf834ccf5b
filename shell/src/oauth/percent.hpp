#pragma once
// Percent-encoding of query values and form-urlencoded decoding of the values a redirect carries.

#include <string>
#include <string_view>

namespace qb::oauth {

// Keeps ASCII letters, digits and "-._~"; every other byte of `text` becomes "%XX" with upper-case
// hexadecimal digits (a space is "%20", never "+").
std::string percent_encode(std::string_view text);

// Form-urlencoded decoding: "+" is a space, "%hh" (either case) is that byte, a "%" without two
// hexadecimal digits after it stays a literal "%" and decoding goes on with the next character.
// The bytes are then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string form_decode(std::string_view text);

}  // namespace qb::oauth
