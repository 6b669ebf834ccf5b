/*
 * Splits two texts into lower-case words, counts the fewest edits that turn one list into the
 * other, and divides by the length of the reference.
 */
#include "word_errors.hpp"

#include <algorithm>
#include <cctype>

namespace qb::testkit {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // The added space ends the last word, so no extra push is needed after the loop.
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

std::size_t word_edits(const std::vector<std::string>& r, const std::vector<std::string>& h) {
  // One row of the edit-distance table: after step i, row[j] is the edits between the first i
  // words of r and the first j of h. diagonal keeps the previous row's value at j - 1, which has
  // been overwritten by then.
  std::vector<std::size_t> row(h.size() + 1);
  for (std::size_t j = 0; j <= h.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= r.size(); ++i) {
    auto diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= h.size(); ++j) {
      auto above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (r[i - 1] == h[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[h.size()];
}

double word_error_rate(const std::string& reference, const std::string& hypothesis) {
  auto r = words(reference);
  if (r.empty()) return 0.0;
  return static_cast<double>(word_edits(r, words(hypothesis))) / static_cast<double>(r.size());
}

}  // namespace qb::testkit
