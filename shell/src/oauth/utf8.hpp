#pragma once
// Lossy UTF-8 reading of bytes that arrive from outside (a browser's request, decoded query
// values).

#include <string>
#include <string_view>

namespace qb::oauth {

// Returns `bytes` as valid UTF-8: well-formed sequences are kept, and each maximal ill-formed
// subpart (a lone continuation byte, a truncated sequence, an overlong form, a surrogate, a code
// point above U+10FFFF) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qb::oauth
