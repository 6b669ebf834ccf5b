#pragma once
// Reading the browser's redirect request: only the request target of its first line matters.

#include <optional>
#include <string>
#include <string_view>

namespace qb::oauth {

// The two query values the receiver acts on, percent-decoded. Absent when the key did not occur.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> error;

  bool operator==(const CallbackQuery&) const = default;
};

// Parses the bytes of one read from the redirect connection. The bytes are read as UTF-8 (invalid
// sequences replaced); the second white-space separated item of the first line is the target,
// whatever the method, path and version. Its query is the text between the first "?" and the next
// "?" or the end; pieces are split at "&" and at their first "=" (no "=": empty value). Keys
// `code` and `error` are matched exactly; when one repeats, the last occurrence wins.
CallbackQuery parse_callback_request(std::string_view bytes);

}  // namespace qb::oauth
