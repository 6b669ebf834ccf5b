// The embedded table as the build tool makes it from tests/fixtures/ui, and the scheme's lookup.

#include <gtest/gtest.h>

#include <string>

#include "assets/asset_resolver.hpp"
#include "assets/asset_table.hpp"
#include "assets/mime.hpp"

namespace qb::assets {
namespace {

// Strictly increasing paths prove the order and also rule out duplicates. Decompressing each body
// and comparing its length with raw_size checks the stored data, not just the table's rows.
TEST(AssetTable, HoldsEveryFileButDotfilesSortedAndCompressed) {
  const auto table = embedded_assets();
  // The count is tied to the fixture directory, so adding or removing a file there means changing
  // it.
  ASSERT_EQ(table.size(), 8u);
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
  for (const auto& asset : table) {
    EXPECT_NE(asset.path.find("/.hidden"), 0u) << asset.path;
    auto body = decompress(asset);
    ASSERT_TRUE(body.has_value()) << asset.path;
    EXPECT_EQ(body->size(), asset.raw_size);
  }
  AssetResolver resolver(table);
  EXPECT_EQ(resolver.serve("/index.html")->body, "<!doctype html><title>entry</title>");
}

// Pins how a request path is normalized and which candidate wins. The query, a trailing slash and
// a doubled leading slash do not affect the match: "//logo.svg" finds "/logo.svg". Paths without a
// match get the entry document, even a missing script or a dotfile.
TEST(AssetResolver, ResolutionOrder) {
  AssetResolver resolver(embedded_assets());
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/_app/version.json", "/_app/version.json"},
      {"/_app/version.json?x=1", "/_app/version.json"},
      {"/about", "/about.html"},  // path + ".html" before path + "/index.html"
      {"/about/", "/about.html"},
      {"/about/index.html", "/about/index.html"},
      {"/app/calls", "/index.html"},  // client-side routes fall back to the entry
      {"/app/assistants/", "/index.html"},
      {"/_app/immutable/chunks/missing.js", "/index.html"},
      {"//logo.svg", "/logo.svg"},
      {"/.hidden", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* asset = resolver.resolve(c.request);
    // Stops the test on null, since the next line dereferences the pointer.
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
  }
}

TEST(AssetResolver, ContentTypes) {
  AssetResolver resolver(embedded_assets());
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/_app/version.json", "application/json"},
      {"/_app/immutable/chunks/A1b2.js", "text/javascript; charset=utf-8"},
      {"/_app/immutable/chunks/s.css", "text/css; charset=utf-8"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolver.serve(c.path)->asset->mime, c.mime) << c.path;
  // The upper-case extension shows that matching ignores case. A path without an extension gets
  // the generic binary type.
  EXPECT_EQ(mime_for_path("/icons/128x128.PNG"), "image/png");
  EXPECT_EQ(mime_for_path("/noextension"), "application/octet-stream");
}

// Separates finding an asset from reading it: has_entry_document is true for a damaged entry, and
// only serve fails on its data.
TEST(AssetResolver, CorruptDataIsNotServedAndMissingEntryIsReported) {
  static const unsigned char garbage[] = {1, 2, 3, 4};
  const EmbeddedAsset broken[] = {{"/index.html", "text/html", garbage, sizeof garbage, 10}};
  AssetResolver resolver(broken);
  EXPECT_TRUE(resolver.has_entry_document());
  EXPECT_FALSE(resolver.serve("/").has_value());

  const EmbeddedAsset no_entry[] = {{"/a.js", "text/javascript", garbage, sizeof garbage, 4}};
  AssetResolver empty(no_entry);
  EXPECT_FALSE(empty.has_entry_document());
  // Without an entry document there is nothing to fall back to, so an unmatched path resolves to
  // null.
  EXPECT_EQ(empty.resolve("/anything"), nullptr);
}

}  // namespace
}  // namespace qb::assets
