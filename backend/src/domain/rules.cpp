/*
 * Implements the checks that document validators are built from. Lookups and `expect_` functions
 * hand back the checked value, often as a reference into the document, so calls can be nested:
 * `require` finds a member and an `expect_` function tests it. A failed check throws `Invalid`
 * with the path, which ends the validator at its first violation. Text lengths and blanks are
 * worked out by decoding UTF-8 one code point at a time.
 */
#include "domain/rules.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "domain/time_zones.hpp"

namespace qb::domain {

std::string member_path(const std::string& path, std::string_view name) {
  return path.empty() ? std::string(name) : path + "." + std::string(name);
}

std::string element_path(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

namespace {

// Decodes the next code point of valid UTF-8 (the JSON parser has checked it).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  // The lead byte tells how many bytes follow, and its remaining low bits start the code point.
  // For C3 A9, one byte follows: 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
  int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0   ? lead
                : extra == 1 ? lead & 0x1F
                : extra == 2 ? lead & 0x0F
                             : lead & 0x07;
  ++i;
  // The test against the size keeps a sequence cut short from reading past the end.
  for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// The white space of the web view's String.prototype.trim.
bool is_js_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::size_t text_length(std::string_view s) {
  std::size_t units = 0;
  // A code point from 0x10000 up takes a surrogate pair in UTF-16, so it counts as 2 although it
  // is one character; the two-byte 0xE9 counts as 1.
  for (std::size_t i = 0; i < s.size();) units += next_code_point(s, i) >= 0x10000 ? 2 : 1;
  return units;
}

std::string trim_text(std::string_view s) {
  // `begin` equal to the size means no visible character has been found yet. For "  a b " it
  // becomes 2 and `end` becomes 5, which keeps the inner blank.
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (!is_js_space(next_code_point(s, i))) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  return begin == s.size() ? std::string() : std::string(s.substr(begin, end - begin));
}

bool is_blank(std::string_view s) {
  // An empty text runs no iteration and so counts as blank.
  for (std::size_t i = 0; i < s.size();)
    if (!is_js_space(next_code_point(s, i))) return false;
  return true;
}

bool is_identifier(std::string_view s) {
  // Counting bytes is enough here, since a non-ASCII byte is refused below.
  if (s.empty() || s.size() > 100) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_time_of_day(std::string_view s) {
  auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  // The size test must stay first: `digit` indexes without a bounds check. "9:30" fails here,
  // having only 4 characters.
  if (s.size() != 5 || s[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) {
    return false;
  }
  int hours = (s[0] - '0') * 10 + (s[1] - '0');
  int minutes = (s[3] - '0') * 10 + (s[4] - '0');
  return hours <= 23 && minutes <= 59;
}

bool is_integral(const json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // The cast cuts off the fraction, so 3.5 becomes 3 and no longer compares equal, while 3.0 does.
  return std::isfinite(d) && d == static_cast<double>(static_cast<long long>(d));
}

bool nesting_within(const json& v, std::size_t levels) {
  // An explicit stack of nodes with the number of containers around each. For [[1]] and 1 level,
  // the outer list passes at depth 0 and the inner one at depth 1 fails, as 2 > 1. With 0 levels
  // only plain values pass.
  std::vector<std::pair<const json*, std::size_t>> pending = {{&v, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > levels) return false;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

const json* find(const json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The reference points into `object` and is valid only as long as that is.
const json& require(const json& object, std::string_view name, const std::string& path) {
  const json* v = find(object, name);
  if (!v) throw Invalid(member_path(path, name), "is missing");
  return *v;
}

const json& expect_object(const json& v, const std::string& path) {
  if (!v.is_object()) throw Invalid(path.empty() ? "the document" : path, "must be an object");
  return v;
}

const json& expect_array(const json& v, const std::string& path, std::size_t max_items) {
  if (!v.is_array()) throw Invalid(path.empty() ? "the document" : path, "must be a list");
  if (v.size() > max_items) {
    throw Invalid(path.empty() ? "the document" : path,
                  "holds more than " + std::to_string(max_items) + " entries");
  }
  return v;
}

const std::string& expect_string(const json& v, const std::string& path, std::size_t min_length,
                                 std::size_t max_length) {
  if (!v.is_string()) throw Invalid(path, "must be a text");
  const auto& s = v.get_ref<const std::string&>();
  auto length = text_length(s);
  // Both bounds are inclusive. A minimum of 0 gets its own wording, since only the upper bound can
  // then be broken.
  if (length < min_length || length > max_length) {
    if (min_length == 0) {
      throw Invalid(path, "must be at most " + std::to_string(max_length) + " characters long");
    }
    throw Invalid(path, "must be " + std::to_string(min_length) + " to " +
                            std::to_string(max_length) + " characters long");
  }
  return s;
}

const std::string& expect_text(const json& v, const std::string& path, std::size_t min_length,
                               std::size_t max_length) {
  // Length is measured without trimming, so two blanks satisfy a minimum of 1 and are caught by
  // the blank test instead.
  const auto& s = expect_string(v, path, min_length, max_length);
  if (is_blank(s)) throw Invalid(path, "must not be blank");
  return s;
}

bool expect_bool(const json& v, const std::string& path) {
  if (!v.is_boolean()) throw Invalid(path, "must be true or false");
  return v.get<bool>();
}

std::int64_t expect_integer(const json& v, const std::string& path, std::int64_t min,
                            std::int64_t max) {
  auto out_of_range = [&] {
    return Invalid(
        path, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  };
  // Fractions are ruled out before the cast at the end, so the cast drops nothing: 3.0 is returned
  // as 3, 3.5 is refused.
  if (!is_integral(v)) throw out_of_range();
  double d = v.get<double>();
  if (d < static_cast<double>(min) || d > static_cast<double>(max)) throw out_of_range();
  return static_cast<std::int64_t>(d);
}

std::string quoted_list(std::initializer_list<std::string_view> allowed) {
  std::string out;
  std::size_t i = 0;
  for (auto a : allowed) {
    if (i > 0) out += i + 1 == allowed.size() ? " or " : ", ";
    out += "\"" + std::string(a) + "\"";
    ++i;
  }
  return out;
}

const std::string& expect_one_of(const json& v, const std::string& path,
                                 std::initializer_list<std::string_view> allowed) {
  if (v.is_string()) {
    // Returns the document's own string rather than the matching entry of `allowed`, whose array
    // may be gone after the call.
    const auto& s = v.get_ref<const std::string&>();
    for (auto a : allowed)
      if (s == a) return s;
  }
  throw Invalid(path, "must be " + quoted_list(allowed));
}

const std::string& expect_identifier(const json& v, const std::string& path) {
  // The type test comes first because `get_ref` throws the JSON library's own exception on a
  // non-string, and `checked` catches only `Invalid`.
  if (!v.is_string() || !is_identifier(v.get_ref<const std::string&>())) {
    throw Invalid(path, "must be 1 to 100 letters, digits, \"_\" or \"-\"");
  }
  return v.get_ref<const std::string&>();
}

const std::string& expect_time_of_day(const json& v, const std::string& path) {
  if (!v.is_string() || !is_time_of_day(v.get_ref<const std::string&>())) {
    throw Invalid(path, "must be a 24-hour time such as \"09:30\"");
  }
  return v.get_ref<const std::string&>();
}

const std::string& expect_time_zone(const json& v, const std::string& path,
                                    std::size_t max_length) {
  const auto& s = expect_string(v, path, 1, max_length);
  if (!is_time_zone(s)) throw Invalid(path, "must name a time zone such as \"Europe/London\"");
  return s;
}

}  // namespace qb::domain
