#pragma once
// Content types of the documents the interface build produces.

#include <string_view>

namespace qb::assets {

// The MIME type sent for a request path, chosen by its extension (case-insensitive).
std::string_view mime_for_path(std::string_view path);

}  // namespace qb::assets
