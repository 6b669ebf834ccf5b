#pragma once
// Reading the named arguments of a call. The first failed check is kept, worded as the refusal
// the interface expects; a handler reads everything it needs, then answers `error()` if any
// check failed:
//
//   Args in(call);
//   auto rid = in.unsigned_integer("rid");
//   auto key = in.string("key");
//   if (!in) return reply(Outcome::failure(in.error()));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"

namespace qb::bridge {

// "command {name} missing required key {key}"
std::string missing_key_message(std::string_view command, std::string_view key);
// "invalid args `{arg}` for command `{name}`: {reason}"
std::string invalid_args_message(std::string_view command, std::string_view arg,
                                 std::string_view reason);
// "invalid type: integer `3`, expected a string"
std::string invalid_type_reason(const nlohmann::json& got, std::string_view expected);
// How a received value is named in a reason: "integer `3`", "string \"x\"", "a map", ...
std::string describe_value(const nlohmann::json& value);

class Args {
 public:
  explicit Args(const Call& call);

  // Required arguments: a missing key or a value of another type records the refusal and
  // returns an empty value.
  std::string string(std::string_view key);
  bool boolean(std::string_view key);
  std::uint64_t unsigned_integer(std::string_view key);
  double number(std::string_view key);
  nlohmann::json object(std::string_view key);
  std::vector<std::string> string_list(std::string_view key);
  // Any JSON value, null included.
  nlohmann::json value(std::string_view key);

  // Optional arguments: absent and null give nullopt; another type records the refusal.
  std::optional<std::string> optional_string(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  std::optional<std::uint64_t> optional_unsigned_integer(std::string_view key);
  std::optional<double> optional_number(std::string_view key);
  // An optional object: {} when absent or null.
  nlohmann::json optional_object(std::string_view key);
  // Whatever was sent under the key, or null.
  nlohmann::json optional_value(std::string_view key);
  bool has(std::string_view key) const;

  // Records a refusal for a value found inside an argument (a field of `options`, say).
  void invalid(std::string_view arg, std::string_view reason);
  void invalid_type(std::string_view arg, const nlohmann::json& got, std::string_view expected);

  bool ok() const { return error_.empty(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  const Call& call() const { return call_; }

 private:
  const nlohmann::json* find(std::string_view key) const;
  const nlohmann::json* require(std::string_view key);
  void record(std::string message);

  const Call& call_;
  std::string error_;
};

// Reads optional typed fields of an object argument (for example `options`), recording
// refusals against that argument's name.
class Fields {
 public:
  Fields(Args& args, std::string_view arg, const nlohmann::json& object);

  std::optional<std::string> string(std::string_view field);
  std::optional<bool> boolean(std::string_view field);
  std::optional<std::uint64_t> unsigned_integer(std::string_view field);
  std::optional<double> number(std::string_view field);
  std::optional<std::vector<std::string>> string_list(std::string_view field);
  // The raw value, or null when absent.
  nlohmann::json value(std::string_view field) const;

 private:
  const nlohmann::json* find(std::string_view field) const;
  void invalid_type(std::string_view field, const nlohmann::json& got, std::string_view expected);

  Args& args_;
  std::string arg_;
  const nlohmann::json& object_;
};

}  // namespace qb::bridge
