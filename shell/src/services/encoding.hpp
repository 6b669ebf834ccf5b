#pragma once
// Small text conversions shared by the services.

#include <optional>
#include <string>
#include <string_view>

namespace qb::services {

// Decodes %XX escapes (as written by encodeURIComponent). A malformed escape or a decoded NUL
// gives nullopt; '+' stays '+'.
std::optional<std::string> percent_decode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD, so that the text can travel as JSON.
std::string to_valid_utf8(std::string_view bytes);

// "file:///a%20b" -> "/a b"; a plain path is returned unchanged; nullopt for other URLs, for
// file URLs naming a remote host, and for malformed escapes.
std::optional<std::string> path_from_file_url(std::string_view text);

// The scheme of an absolute URI, lower-cased ("HTTPS://x" -> "https"), or nullopt when the
// text does not start with `ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"`.
std::optional<std::string> uri_scheme(std::string_view uri);

}  // namespace qb::services
