#pragma once
// The readable text of a stored document: plain text, Markdown, CSV/TSV, JSON (and JSON lines),
// XML and YAML read here; PDF through poppler. Anything else, or a file that does not read as
// its type, gives an error a subscriber understands.

#include <optional>
#include <string>

namespace qb::data {

inline constexpr std::size_t kMaxExtractedBytes = 20000;

struct Extraction {
  std::string text;                  // at most kMaxExtractedBytes, cut at a character boundary
  std::optional<std::string> error;  // set when the file cannot be read
};

Extraction extract_text(const std::string& extension, const std::string& bytes);

}  // namespace qb::data
