/*
 * Turns a request path into page bytes: serve() lets resolve() pick a table entry, then expands
 * that entry into a fresh string. The index holds views and pointers into the table, so the
 * table's storage must outlive the resolver. A path that matches nothing falls back to the entry
 * document, so a mistyped address yields that page rather than an empty result.
 */
#include "assets/asset_resolver.hpp"

#include <brotli/decode.h>
#include <malloc.h>

namespace qb::assets {

namespace {

// Drops the query and fragment, makes the path absolute and folds repeated slashes, so that
// "/app//calls/" and "app/calls/" are looked up alike.
std::string clean_path(std::string_view raw) {
  const auto cut = raw.find_first_of("?#");
  if (cut != std::string_view::npos) raw = raw.substr(0, cut);
  std::string out = "/";
  for (char c : raw) {
    if (c == '/' && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

AssetResolver::AssetResolver(std::span<const EmbeddedAsset> table) : table_(table) {
  by_path_.reserve(table.size());
  // emplace keeps the first entry when two share a path.
  for (const auto& asset : table_) by_path_.emplace(asset.path, &asset);
}

const EmbeddedAsset* AssetResolver::find(std::string_view path) const {
  const auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

const EmbeddedAsset* AssetResolver::resolve(std::string_view request_path) const {
  std::string path = clean_path(request_path);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // "app/calls/?id=7" arrives here as "/app/calls", then tries "/app/calls.html" and
  // "/app/calls/index.html".
  if (path != "/") {
    if (const auto* hit = find(path)) return hit;
    if (const auto* hit = find(path + ".html")) return hit;
  }
  if (const auto* hit = find(path == "/" ? "/index.html" : path + "/index.html")) return hit;
  return find("/index.html");
}

std::optional<ServedAsset> AssetResolver::serve(std::string_view request_path) const {
  const auto* asset = resolve(request_path);
  if (asset == nullptr) return std::nullopt;
  auto body = decompress(*asset);
  if (!body) return std::nullopt;
  return ServedAsset{asset, std::move(*body)};
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // A stream longer than raw_size fails for lack of room, but a shorter one succeeds, so the count
  // must be compared too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return std::nullopt;
  return out;
}

void keep_heap_slack_for_bodies() { mallopt(M_TOP_PAD, 4 << 20); }

}  // namespace qb::assets
