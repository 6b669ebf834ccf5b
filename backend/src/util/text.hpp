#pragma once
// Text helpers shared by the HTTP layer, the account code and the simulators.

#include <map>
#include <string>
#include <string_view>

namespace qb::text {

std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool starts_with_icase(std::string_view s, std::string_view prefix);

// Percent-decoding; '+' becomes a space when `plus_is_space` (form encoding).
std::string url_decode(std::string_view s, bool plus_is_space = true);
// Percent-encodes everything but the unreserved characters of RFC 3986.
std::string url_encode(std::string_view s);

// "a=1&b=two" -> {a: 1, b: two}; the first occurrence of a name wins.
std::map<std::string, std::string> parse_form(std::string_view s);
std::string encode_form(const std::map<std::string, std::string>& fields);

std::string html_escape(std::string_view s);

// Appends `name=value` to a URL's query, keeping any query it already has.
std::string add_query(std::string_view url, std::string_view name, std::string_view value);

// The shape the sign-up screen checks too: something@something.something, no white space.
bool looks_like_email(std::string_view s);

// Removes control characters (CR, LF, ...) so that a value can sit in a header line.
std::string strip_controls(std::string_view s);

}  // namespace qb::text
