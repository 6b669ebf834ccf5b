#include "domain/phone_numbers.hpp"

#include "domain/rules.hpp"

namespace qb::domain {

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks inside a number: the trimmed text can hold no other white space than these, since a
// number is typed on one line.
static bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

std::optional<std::string> e164(std::string_view typed) {
  std::string compact;
  // Inside the trimmed text only spaces, parentheses, full stops and hyphens are separators; a
  // tab or any other white space leaves the text without a normal form.
  for (char c : trim_text(typed)) {
    if (c == ' ' || c == '(' || c == ')' || c == '.' || c == '-') continue;
    compact.push_back(c);
  }
  if (compact.size() < 8 || compact.size() > 16 || compact[0] != '+') return std::nullopt;
  if (compact[1] < '1' || compact[1] > '9') return std::nullopt;
  for (std::size_t i = 2; i < compact.size(); ++i)
    if (!is_digit(compact[i])) return std::nullopt;
  return compact;
}

bool is_phone_text(std::string_view text) {
  std::string trimmed = trim_text(text);
  std::size_t digits = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    char c = trimmed[i];
    if (is_digit(c)) {
      ++digits;
    } else if (!(c == '+' && i == 0) && !is_blank_char(c) && c != '(' && c != ')' && c != '.' &&
               c != '-') {
      return false;
    }
  }
  return digits >= 7 && digits <= 15;
}

std::string phone_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_digit(c)) out.push_back(c);
  return out;
}

}  // namespace qb::domain
