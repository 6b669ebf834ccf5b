/*
 * Turns the JSON arguments of a call into typed C++ values and words the refusal when a value does
 * not fit. The typed getters share one pattern: look the key up, test the JSON type before
 * converting, and on a mismatch record the refusal and return an empty value. Required getters
 * look up through `require`, which also records a missing key, while optional ones use `find` and
 * take null as absent. Fields does the same for the members of one object argument and reports
 * into the Args it was given, so both share a single error text.
 */
#include "bridge/args.hpp"

#include <utility>

namespace qb::bridge {
namespace {

constexpr std::string_view kString = "a string";
constexpr std::string_view kBoolean = "a boolean";
constexpr std::string_view kUnsigned = "a non-negative integer";
constexpr std::string_view kNumber = "a number";
constexpr std::string_view kObject = "a map";
constexpr std::string_view kStringList = "a sequence of strings";

// Long strings are cut in refusal texts so that a misplaced secret is not echoed back whole.
constexpr std::size_t kMaxQuoted = 40;

// An empty array passes, since the loop finds nothing to object to. One item of another type, null
// included, fails the whole list.
bool is_string_list(const nlohmann::json& v) {
  if (!v.is_array()) return false;
  for (const auto& item : v) {
    if (!item.is_string()) return false;
  }
  return true;
}

// Integers built in C++ are signed even when positive; parsed ones are unsigned.
bool is_unsigned(const nlohmann::json& v) {
  // The sign test lets a handler's own `json(3)` through as well as a parsed 3, while -1 fails. A
  // float fails even when it is whole, so 3.0 is refused.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Call only after `is_string_list` has accepted the value, because `get<std::string>` throws on an
// item of another type.
std::vector<std::string> to_string_list(const nlohmann::json& v) {
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(item.get<std::string>());
  return out;
}

}  // namespace

std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string m = "command ";
  m.append(command).append(" missing required key ").append(key);
  return m;
}

std::string invalid_args_message(std::string_view command, std::string_view arg,
                                 std::string_view reason) {
  std::string m = "invalid args `";
  m.append(arg).append("` for command `").append(command).append("`: ").append(reason);
  return m;
}

// Scalars are shown with their value, containers only by kind, so a large array or map never ends
// up in a refusal text.
std::string describe_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
    case T::number_unsigned:
      return "integer `" + value.dump() + "`";
    case T::number_float:
      return "floating point `" + value.dump() + "`";
    case T::string: {
      std::string s = value.get<std::string>();
      // The limit counts bytes, not characters. If a two-byte character occupies bytes 39 and 40,
      // s[40] is a continuation byte, so the cut steps back to 39 and the whole character is left
      // out.
      if (s.size() > kMaxQuoted) {
        // Cut on a UTF-8 character boundary.
        std::size_t cut = kMaxQuoted;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s = s.substr(0, cut) + "...";
      }
      // Dumping the text as JSON adds the quotes and escapes control characters. The `replace`
      // handler substitutes invalid UTF-8, where the default handler would throw while a refusal
      // is being worded.
      return "string " +
             nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    case T::array:
      return "a sequence";
    case T::object:
      return "a map";
    case T::binary:
      return "bytes";
    case T::discarded:
      break;
  }
  return "a value";
}

std::string invalid_type_reason(const nlohmann::json& got, std::string_view expected) {
  std::string m = "invalid type: ";
  m.append(describe_value(got)).append(", expected ").append(expected);
  return m;
}

// Keeps a reference to the call, not a copy, so the call must outlive this object.
Args::Args(const Call& call) : call_(call) {}

// Arguments that are not an object, such as an array, hold no named keys, so every lookup reports
// absent. The pointer refers into the call's own JSON, and a key sent as null still gives a
// non-null pointer.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!call_.args.is_object()) return nullptr;
  auto it = call_.args.find(key);
  return it == call_.args.end() ? nullptr : &*it;
}

bool Args::has(std::string_view key) const { return find(key) != nullptr; }

void Args::record(std::string message) {
  // An empty `error_` is what `ok()` reads as success, so a recorded message must not be empty.
  // Later failures are dropped: with a missing `rid` and a mistyped `key` read in that order, only
  // `rid` is reported.
  if (error_.empty()) error_ = std::move(message);
}

// Tests presence only. A required key sent as null passes here and is then refused by the typed
// getters as "invalid type: null, expected ...".
const nlohmann::json* Args::require(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr) record(missing_key_message(call_.command, key));
  return v;
}

void Args::invalid(std::string_view arg, std::string_view reason) {
  record(invalid_args_message(call_.command, arg, reason));
}

void Args::invalid_type(std::string_view arg, const nlohmann::json& got,
                        std::string_view expected) {
  invalid(arg, invalid_type_reason(got, expected));
}

std::string Args::string(std::string_view key) {
  const nlohmann::json* v = require(key);
  // The missing key is already recorded at this point, so the getter only has to supply a
  // placeholder.
  if (v == nullptr) return {};
  if (!v->is_string()) {
    invalid_type(key, *v, kString);
    return {};
  }
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  const nlohmann::json* v = require(key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) {
    invalid_type(key, *v, kBoolean);
    return false;
  }
  return v->get<bool>();
}

// A result of 0 can be a real argument or the placeholder for a refusal; only `ok()` tells them
// apart.
std::uint64_t Args::unsigned_integer(std::string_view key) {
  const nlohmann::json* v = require(key);
  if (v == nullptr) return 0;
  if (!is_unsigned(*v)) {
    invalid_type(key, *v, kUnsigned);
    return 0;
  }
  return v->get<std::uint64_t>();
}

// Accepts integers as well as floats. Conversion to double is exact only up to 2^53 in magnitude,
// so large identifiers belong in `unsigned_integer`.
double Args::number(std::string_view key) {
  const nlohmann::json* v = require(key);
  if (v == nullptr) return 0;
  if (!v->is_number()) {
    invalid_type(key, *v, kNumber);
    return 0;
  }
  return v->get<double>();
}

// Returns a copy, and an empty object rather than null on refusal, so that looking up fields in
// the result stays valid.
nlohmann::json Args::object(std::string_view key) {
  const nlohmann::json* v = require(key);
  if (v == nullptr) return nlohmann::json::object();
  if (!v->is_object()) {
    invalid_type(key, *v, kObject);
    return nlohmann::json::object();
  }
  return *v;
}

std::vector<std::string> Args::string_list(std::string_view key) {
  const nlohmann::json* v = require(key);
  if (v == nullptr) return {};
  if (!is_string_list(*v)) {
    invalid_type(key, *v, kStringList);
    return {};
  }
  return to_string_list(*v);
}

// Null comes back both for a key sent as null and for a missing one, but only the missing key
// records a refusal.
nlohmann::json Args::value(std::string_view key) {
  const nlohmann::json* v = require(key);
  return v == nullptr ? nlohmann::json() : *v;
}

std::optional<std::string> Args::optional_string(std::string_view key) {
  const nlohmann::json* v = find(key);
  // Null is tested before the type; otherwise an explicit null would be refused as a mismatch
  // instead of counting as not given.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    invalid_type(key, *v, kString);
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    invalid_type(key, *v, kBoolean);
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> Args::optional_unsigned_integer(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!is_unsigned(*v)) {
    invalid_type(key, *v, kUnsigned);
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

std::optional<double> Args::optional_number(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_number()) {
    invalid_type(key, *v, kNumber);
    return std::nullopt;
  }
  return v->get<double>();
}

// Absent, null and refused all give {}, so the caller can read fields from the result without a
// null check.
nlohmann::json Args::optional_object(std::string_view key) {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return nlohmann::json::object();
  if (!v->is_object()) {
    invalid_type(key, *v, kObject);
    return nlohmann::json::object();
  }
  return *v;
}

// Records nothing, and gives null for an absent key too; use `has` where the two must be told
// apart.
nlohmann::json Args::optional_value(std::string_view key) {
  const nlohmann::json* v = find(key);
  return v == nullptr ? nlohmann::json() : *v;
}

// The argument name is copied, but `args` and `object` are held by reference. Pass a named object:
// the result of `optional_object` given directly as a temporary would be gone by the first read.
Fields::Fields(Args& args, std::string_view arg, const nlohmann::json& object)
    : args_(args), arg_(arg), object_(object) {}

// Unlike `Args::find`, this folds null into absent, so the typed getters below need just one check
// before the type test.
const nlohmann::json* Fields::find(std::string_view field) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(field);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

nlohmann::json Fields::value(std::string_view field) const {
  const nlohmann::json* v = find(field);
  return v == nullptr ? nlohmann::json() : *v;
}

// Puts the field name in front of the reason and files it under the enclosing argument. A field
// `mode` holding 3 in `options` ends as "invalid args `options` for command `...`: mode: invalid
// type: integer `3`, expected a string".
void Fields::invalid_type(std::string_view field, const nlohmann::json& got,
                          std::string_view expected) {
  std::string reason(field);
  reason.append(": ").append(invalid_type_reason(got, expected));
  args_.invalid(arg_, reason);
}

std::optional<std::string> Fields::string(std::string_view field) {
  const nlohmann::json* v = find(field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) {
    invalid_type(field, *v, kString);
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Fields::boolean(std::string_view field) {
  const nlohmann::json* v = find(field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) {
    invalid_type(field, *v, kBoolean);
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> Fields::unsigned_integer(std::string_view field) {
  const nlohmann::json* v = find(field);
  if (v == nullptr) return std::nullopt;
  if (!is_unsigned(*v)) {
    invalid_type(field, *v, kUnsigned);
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

std::optional<double> Fields::number(std::string_view field) {
  const nlohmann::json* v = find(field);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number()) {
    invalid_type(field, *v, kNumber);
    return std::nullopt;
  }
  return v->get<double>();
}

// An empty list and no list stay distinct: [] gives an empty vector, absent or null gives nullopt.
std::optional<std::vector<std::string>> Fields::string_list(std::string_view field) {
  const nlohmann::json* v = find(field);
  if (v == nullptr) return std::nullopt;
  if (!is_string_list(*v)) {
    invalid_type(field, *v, kStringList);
    return std::nullopt;
  }
  return to_string_list(*v);
}

}  // namespace qb::bridge
