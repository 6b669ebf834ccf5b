/*
 * Decodes text that arrives as URLs or raw bytes: percent escapes, UTF-8 repair, URI schemes and
 * file URLs. Malformed input makes the URL helpers return nullopt, while the UTF-8 reader replaces
 * bad bytes and still returns a string. The file-URL reader builds on the scheme and percent
 * helpers.
 */
#include "services/encoding.hpp"

#include <cstdint>

namespace qb::services {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
  auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The view must not be empty, because the first byte is read unchecked; the loop in
  // to_valid_utf8() ensures that.
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t min = 0;
  std::uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: C0 AF decodes to 0x2F, below the
  // two-byte minimum of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

// A plus sign stays a plus sign, and the result need not be UTF-8: "%FF" yields the byte 0xFF.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char decoded = static_cast<char>(hi * 16 + lo);
    // An embedded NUL would cut the text short wherever it is read as a C string.
    if (decoded == '\0') return std::nullopt;
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t n = utf8_sequence(bytes);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so a truncated E2 82 yields two replacement characters.
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::optional<std::string> uri_scheme(std::string_view uri) {
  if (uri.empty() || !is_alpha(uri[0])) return std::nullopt;
  std::string scheme;
  for (char c : uri) {
    if (c == ':') return scheme;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme.push_back(to_lower(c));
  }
  return std::nullopt;
}

std::optional<std::string> path_from_file_url(std::string_view text) {
  auto scheme = uri_scheme(text);
  // No scheme means a plain path, returned undecoded, so a "%20" in it stays literal.
  if (!scheme) return std::string(text);
  if (*scheme != "file") return std::nullopt;
  std::string_view rest = text.substr(5);  // after "file:"
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // A literal ? or # in a file name must arrive as %3F or %23.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return percent_decode(rest);
}

}  // namespace qb::services
