#pragma once
// Building blocks of the document validators. The client measures text the way the web view
// does (UTF-16 code units, its `trim` white space), so the service measures it the same way:
// a document is accepted here exactly when the client can read it back.
//
// Inside a validator a violation is thrown as `Invalid` with the member's path; each validator
// catches it at its edge and answers a `Checked` value, so callers never see an exception.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb::domain {

using nlohmann::json;

// The outcome of a validator: the normalised value, or why the document is unreadable.
struct Checked {
  std::optional<json> value;
  std::string error;  // "agents[0].speed must be ...", empty when valid

  bool ok() const { return value.has_value(); }
  static Checked valid(json v) { return {std::move(v), {}}; }
  static Checked invalid(std::string why) { return {std::nullopt, std::move(why)}; }
};

class Invalid : public std::runtime_error {
 public:
  Invalid(const std::string& path, const std::string& reason)
      : std::runtime_error(path.empty() ? reason : path + " " + reason) {}
};

// Runs `f` (which returns the normalised value or throws Invalid) as a validator.
template <class F>
Checked checked(F&& f) {
  try {
    return Checked::valid(f());
  } catch (const Invalid& e) {
    return Checked::invalid(e.what());
  }
}

// Paths of members and elements: "agents" + "[2]" + ".speed".
std::string member_path(const std::string& path, std::string_view name);
std::string element_path(const std::string& path, std::size_t index);

// Text measured like the web view: UTF-16 code units, and its white space for trimming.
std::size_t text_length(std::string_view utf8);
std::string trim_text(std::string_view utf8);
bool is_blank(std::string_view utf8);

// 1 to 100 ASCII letters, digits, "_" and "-".
bool is_identifier(std::string_view s);
// "HH:MM", hours 00-23 and minutes 00-59, both two digits.
bool is_time_of_day(std::string_view s);
// A number with no fractional part (3 and 3.0 alike, as the web view sees them).
bool is_integral(const json& v);

// Whether `v` nests arrays and objects at most `levels` deep (a number is 0 deep, [] is 1).
// Checked without recursion, so that any depth can be measured.
bool nesting_within(const json& v, std::size_t levels);

// Member access. `find` is null for an absent member; a member that is present with null is
// present (and usually of the wrong type).
const json* find(const json& object, std::string_view name);
const json& require(const json& object, std::string_view name, const std::string& path);

// Type and range checks; each throws Invalid naming `path`.
const json& expect_object(const json& v, const std::string& path);
const json& expect_array(const json& v, const std::string& path, std::size_t max_items);
const std::string& expect_string(const json& v, const std::string& path, std::size_t min_length,
                                 std::size_t max_length);
// As expect_string, and not blank.
const std::string& expect_text(const json& v, const std::string& path, std::size_t min_length,
                               std::size_t max_length);
bool expect_bool(const json& v, const std::string& path);
std::int64_t expect_integer(const json& v, const std::string& path, std::int64_t min,
                            std::int64_t max);
const std::string& expect_one_of(const json& v, const std::string& path,
                                 std::initializer_list<std::string_view> allowed);
const std::string& expect_identifier(const json& v, const std::string& path);
const std::string& expect_time_of_day(const json& v, const std::string& path);
// A time-zone name of the system's zone database (see time_zones.hpp), 1 to `max_length`.
const std::string& expect_time_zone(const json& v, const std::string& path,
                                    std::size_t max_length = 100);

// The list of allowed values as a sentence: "a", "b" or "c".
std::string quoted_list(std::initializer_list<std::string_view> allowed);

}  // namespace qb::domain
