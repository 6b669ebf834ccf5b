#pragma once
// The wire form of bridge calls between the injected script and the shell.

#include <string>
#include <string_view>

#include "bridge/call.hpp"
#include "result.hpp"

namespace qb::bridge {

// Reads one posted message. A message without the run's caller key, or one that is not the
// shape the injected script sends, yields the rejection text instead of a call.
Result<Call> parse_message(std::string_view text, std::string_view caller_key);

// The answer to a message posted to the handler that page script can reach (from any frame).
// Such a message is never a call, whatever key it carries.
std::string refuse_page_message(std::string_view text);

// The JSON text the injected script reads back: {"ok":true,"value":…} or {"ok":false,"error":…}.
std::string encode_outcome(const Outcome& outcome);

// A fresh random key for one run of the shell (hex of 32 random bytes).
std::string make_caller_key();

}  // namespace qb::bridge
