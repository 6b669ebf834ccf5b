/*
 * Trims, compares, encodes and checks text one byte at a time, without knowledge of multi-byte
 * characters. The form functions build on the URL ones: parsing splits first and decodes each
 * piece afterwards, and writing encodes each piece before joining. Nothing here throws on
 * malformed input of its own accord; a bad escape stays as it stands and a failed check answers
 * false.
 */
#include "util/text.hpp"

#include <cctype>

namespace qb::text {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  // The cast matters because std::tolower is undefined for negative values other than EOF, which a
  // plain char above 0x7f can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool starts_with_icase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // An escape needs two characters after the percent sign; a cut or non-hex one such as "%4" or
    // "%zz" falls through and is copied literally.
    if (c == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2B" gives 2 * 16 + 11 = 43, a plus sign, and the continue keeps it from being turned
        // into a space below.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string url_encode(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the shift within the digit table: 0xC3 becomes "%C3".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view s) {
  std::map<std::string, std::string> out;
  while (!s.empty()) {
    auto amp = s.find('&');
    auto part = s.substr(0, amp);
    // Cutting at '&' before decoding lets a value hold an encoded "%26". Empty parts are skipped,
    // and a name without '=' gets an empty value.
    s = amp == std::string_view::npos ? std::string_view{} : s.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto name = url_decode(part.substr(0, eq));
    auto value = eq == std::string_view::npos ? std::string{} : url_decode(part.substr(eq + 1));
    // emplace leaves an existing entry alone, so "a=1&a=2" keeps 1.
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

std::string encode_form(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out.push_back('&');
    out += url_encode(k) + "=" + url_encode(v);
  }
  return out;
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input, so the ampersands of the entities written here are not escaped again.
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string add_query(std::string_view url, std::string_view name, std::string_view value) {
  std::string base(url);
  std::string fragment;
  // The fragment is set aside because a query must come before it: "/a?x=1#top" with y and 2
  // becomes "/a?x=1&y=2#top".
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  base += base.find('?') == std::string::npos ? '?' : '&';
  return base + url_encode(name) + "=" + url_encode(value) + fragment;
}

bool looks_like_email(std::string_view s) {
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  auto local = s.substr(0, at), domain = s.substr(at + 1);
  // The split is at the first '@', so a second one lands in the domain and is refused here.
  auto bad = [](std::string_view part) {
    for (unsigned char c : part)
      if (std::isspace(c) || c == '@' || c < 0x20) return true;
    return false;
  };
  if (bad(local) || bad(domain)) return false;
  auto dot = domain.rfind('.');
  // The last dot needs a character on both sides: "b.c" passes, ".c" and "b." do not.
  return dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size();
}

std::string strip_controls(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace qb::text
