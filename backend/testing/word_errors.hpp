#pragma once
// How far a recognised text is from what was said, for the speech tests and benchmark: the
// words (lower case, letters, digits and apostrophes), the word edits between two texts
// (substitutions, insertions, deletions), and the word error rate.

#include <cstddef>
#include <string>
#include <vector>

namespace qb::testkit {

std::vector<std::string> words(const std::string& text);

std::size_t word_edits(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis);

// Word edits over reference words; 0 for an empty reference.
double word_error_rate(const std::string& reference, const std::string& hypothesis);

}  // namespace qb::testkit
