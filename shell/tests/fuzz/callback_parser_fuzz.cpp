// Fuzzes what a browser (or anything else that reaches the loopback port) can send: the request
// parser and the value decoder must never crash and must only ever produce valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oauth/callback_request.hpp"
#include "oauth/percent.hpp"
#include "oauth/utf8.hpp"

namespace {

// A validator written independently of the decoder under test (RFC 3629, table 3-7 of Unicode).
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
      if (i + k >= s.size()) return false;
      const auto c = static_cast<unsigned char>(s[i + k]);
      return c >= lo && c <= hi;
    };
    std::size_t len = 0;
    if (b <= 0x7F)
      len = 1;
    else if (b >= 0xC2 && b <= 0xDF && cont(1))
      len = 2;
    else if (b == 0xE0 && cont(1, 0xA0) && cont(2))
      len = 3;
    else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && cont(1) && cont(2))
      len = 3;
    else if (b == 0xED && cont(1, 0x80, 0x9F) && cont(2))
      len = 3;
    else if (b == 0xF0 && cont(1, 0x90) && cont(2) && cont(3))
      len = 4;
    else if (b >= 0xF1 && b <= 0xF3 && cont(1) && cont(2) && cont(3))
      len = 4;
    else if (b == 0xF4 && cont(1, 0x80, 0x8F) && cont(2) && cont(3))
      len = 4;
    else
      return false;
    i += len;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const qb::oauth::CallbackQuery query = qb::oauth::parse_callback_request(input);
  if (query.code) check(is_valid_utf8(*query.code));
  if (query.error) check(is_valid_utf8(*query.error));

  const std::string decoded = qb::oauth::form_decode(input);
  check(is_valid_utf8(decoded));

  const std::string lossy = qb::oauth::utf8_lossy(input);
  check(is_valid_utf8(lossy));
  check(qb::oauth::utf8_lossy(lossy) == lossy);
  if (is_valid_utf8(input)) check(lossy == input);

  // Encoding keeps only unreserved characters and escapes, and decoding undoes it.
  const std::string encoded = qb::oauth::percent_encode(input);
  for (const char c : encoded) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
    check(plain);
  }
  check(qb::oauth::form_decode(encoded) == lossy);

  // A value placed as `code` in a request line comes back decoded.
  const std::string request = "GET /callback?code=" + encoded + " HTTP/1.1\r\n\r\n";
  const qb::oauth::CallbackQuery round = qb::oauth::parse_callback_request(request);
  check(round.code == lossy && !round.error);
  return 0;
}
