/*
 * Extracts the authorization code or the error from the browser's redirect request. The bytes are
 * first turned into valid UTF-8, which next_code_point relies on; second_item then picks the
 * target out of the first line, and parse_callback_request splits its query. Malformed input is
 * not reported: a missing part just leaves its field unset.
 */
#include "oauth/callback_request.hpp"

#include <cstdint>

#include "oauth/percent.hpp"
#include "oauth/utf8.hpp"

namespace qb::oauth {

namespace {

// Decodes the code point starting at `i` of valid UTF-8 text and advances `i` past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  int length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // For example, C3 A9 has length 2: the lead byte gives 0x03, and (0x03 << 6) | 0x29 is 0xE9.
  char32_t cp = length == 1   ? b0
                : length == 2 ? (b0 & 0x1F)
                : length == 3 ? (b0 & 0x0F)
                              : (b0 & 0x07);
  for (int k = 1; k < length && i + k < text.size(); ++k) {
    cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  }
  i += length;
  return cp;
}

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The second white-space separated item of `line`, if there is one.
std::optional<std::string_view> second_item(std::string_view line) {
  int item = 0;
  std::size_t start = 0;
  bool inside = false;
  std::size_t i = 0;
  while (i < line.size()) {
    // next_code_point moves `i`, so the position before it is kept. In "GET /callback HTTP/1.1"
    // the second item starts at 4 and ends before the space at 13.
    const std::size_t at = i;
    const bool space = is_white_space(next_code_point(line, i));
    if (!inside && !space) {
      inside = true;
      start = at;
    } else if (inside && space) {
      inside = false;
      if (++item == 2) return line.substr(start, at - start);
    }
  }
  // An item that runs to the end of the line has no space after it to close it.
  if (inside && ++item == 2) return line.substr(start);
  return std::nullopt;
}

}  // namespace

CallbackQuery parse_callback_request(std::string_view bytes) {
  // The views below point into this local string; only the copies made by form_decode leave the
  // function.
  const std::string text = utf8_lossy(bytes);
  std::string_view line = text;
  line = line.substr(0, line.find('\n'));

  CallbackQuery result;
  const std::optional<std::string_view> target = second_item(line);
  if (!target) return result;
  const std::size_t question = target->find('?');
  if (question == std::string_view::npos) return result;
  std::string_view query = target->substr(question + 1);
  query = query.substr(0, query.find('?'));

  // With "code=a%2Bb&x&code=c", the first piece sets code to "a+b", "x" is ignored, and the last
  // sets it to "c".
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    if (key == "code") {
      result.code = form_decode(value);
    } else if (key == "error") {
      result.error = form_decode(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return result;
}

}  // namespace qb::oauth
