#pragma once
// The interface's documents compiled into the executable, Brotli-compressed.

#include <cstddef>
#include <span>
#include <string_view>

namespace qb::assets {

struct EmbeddedAsset {
  std::string_view path;  // absolute request path, "/index.html"
  std::string_view mime;  // Content-Type sent with it
  const unsigned char* data;
  std::size_t size;      // compressed bytes
  std::size_t raw_size;  // bytes after decompression
};

// Defined by the generated table of the build (tools/embed_assets.cpp writes it).
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace qb::assets
