/*
 * Translates between the JSON text that crosses the script boundary and the Call and Outcome
 * types, and makes the key that ties them together. A posted message is parsed without exceptions,
 * checked for the key, then for a command, and only then turned into a Call. Outcomes go back as a
 * small JSON object with either a value or an error.
 */
#include "bridge/message.hpp"

#include <glib.h>

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace qb::bridge {

namespace {

// Differences are gathered over the full length instead of stopping at the first one, so the time
// taken does not show where two keys of equal length diverge.
bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Also accepts the discarded value of a failed parse, which is not an object and gives
// "(unknown)". `contains` must come first, as `[]` on a const object requires the key to exist.
std::string command_name(const nlohmann::json& message) {
  if (message.is_object() && message.contains("command") && message["command"].is_string()) {
    return message["command"].get<std::string>();
  }
  return "(unknown)";
}

}  // namespace

Result<Call> parse_message(std::string_view text, std::string_view caller_key) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  const std::string name = command_name(message);
  // The key is checked before the command's shape, so a sender without it gets the same kind of
  // refusal whatever else is wrong.
  if (message.is_discarded() || !message.is_object() || !message.contains("key") ||
      !message["key"].is_string() ||
      !keys_equal(message["key"].get_ref<const std::string&>(), caller_key)) {
    return fail("Command " + name + " not allowed by ACL");
  }
  if (!message.contains("command") || !message["command"].is_string()) {
    return fail("Command " + name + " not found");
  }
  Call call;
  call.command = name;
  // A body takes precedence: `args` sent beside it is ignored and stays {}.
  if (message.contains("body")) {
    if (!message["body"].is_string())
      return fail("invalid args `body` for command `" + name + "`: expected base64 bytes");
    gsize length = 0;
    guchar* bytes = g_base64_decode(message["body"].get_ref<const std::string&>().c_str(), &length);
    // Copying by length keeps zero bytes in binary data. The decoded buffer belongs to GLib's
    // allocator, hence `g_free`.
    call.body.assign(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    if (message.contains("headers") && message["headers"].is_object()) {
      for (const auto& [k, v] : message["headers"].items()) {
        if (v.is_string()) call.headers.emplace(k, v.get<std::string>());
      }
    }
  } else if (message.contains("args")) {
    call.args = std::move(message["args"]);
  }
  return call;
}

std::string refuse_page_message(std::string_view text) {
  return "Command " + command_name(nlohmann::json::parse(text, nullptr, false)) +
         " not allowed by ACL";
}

std::string encode_outcome(const Outcome& outcome) {
  nlohmann::json answer;
  answer["ok"] = outcome.ok;
  if (outcome.ok) {
    answer["value"] = outcome.value;
  } else {
    answer["error"] = outcome.error;
  }
  // Invalid UTF-8 in a result is replaced, as the default handler would throw and leave no answer
  // text.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string make_caller_key() {
  std::array<unsigned char, 32> bytes{};
  size_t filled = 0;
  // `getrandom` may deliver fewer bytes than asked for, so the loop continues from where it
  // stopped.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n <= 0) throw std::runtime_error("the system random source is unavailable");
    filled += static_cast<size_t>(n);
  }
  std::string key;
  // Two hex digits and the terminating zero; a byte of 10 becomes "0a", which keeps the key at 64
  // characters.
  char part[3];
  for (auto b : bytes) {
    std::snprintf(part, sizeof part, "%02x", b);
    key += part;
  }
  return key;
}

}  // namespace qb::bridge
