#pragma once
// Answers request paths of the private scheme from the embedded table.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "assets/asset_table.hpp"

namespace qb::assets {

struct ServedAsset {
  const EmbeddedAsset* asset;
  std::string body;  // decompressed bytes
};

class AssetResolver {
 public:
  explicit AssetResolver(std::span<const EmbeddedAsset> table);

  // The document for a request path, tried in order: the path, the path with ".html", the path
  // followed by "/index.html", and finally the entry document. Null only when the table has no
  // entry document.
  const EmbeddedAsset* resolve(std::string_view request_path) const;

  // resolve() followed by decompression. Empty when nothing resolves or the data is corrupt.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view path) const;
  bool has_entry_document() const { return find("/index.html") != nullptr; }
  std::span<const EmbeddedAsset> table() const { return table_; }

 private:
  std::span<const EmbeddedAsset> table_;
  std::unordered_map<std::string_view, const EmbeddedAsset*> by_path_;
};

// Decompresses one document. Empty when the bytes are not a valid stream of the recorded size.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

// Every served body is a fresh allocation that the web view frees later; the largest documents
// are several hundred KiB. Without slack at the top of the heap, the allocator hands that memory
// back after each one and faults it in again for the next (a third of serving the largest
// document). Keeps up to 4 MiB of freed heap instead. Call once at process start, before
// threads.
void keep_heap_slack_for_bodies();

}  // namespace qb::assets
