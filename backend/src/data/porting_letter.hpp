#pragma once
// The letter of authorization of a porting order as a PDF: the facts of the form laid out with
// Pango on cairo's PDF surface, with lines for the holder's signature and date. Passcodes are
// never part of it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace qb::data {

struct LetterFacts {
  std::string order_id;
  std::string business_number;  // E.164
  nlohmann::json form;          // a valid porting form
  std::int64_t prepared_at = 0;
};

// The PDF bytes.
std::string authorization_letter_pdf(const LetterFacts& facts);

}  // namespace qb::data
