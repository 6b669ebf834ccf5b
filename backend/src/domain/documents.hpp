#pragma once
// The five workspace documents by key, each with its validator.

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "domain/rules.hpp"

namespace qb::domain {

inline constexpr std::array<std::string_view, 5> kDocumentKeys = {
    "workspace", "product", "contacts", "recurring", "memories"};

bool is_document_key(std::string_view key);

// No document nests deeper than this; deeper values are refused before anything else looks at
// them (copying and printing JSON recurse).
inline constexpr std::size_t kMaxNesting = 32;

// The validator of `key`. Null is valid for every key: it stands for "no document yet".
Checked check_document(std::string_view key, const nlohmann::json& value);

}  // namespace qb::domain
