/*
 * Checks each knowledge item in turn and returns the document unchanged, stopping at the first
 * problem. The set of ids spans the whole list, since an id may be used once only, whichever agent
 * owns the item.
 */
#include "domain/memories_document.hpp"

#include <set>

namespace qb::domain {

Checked check_memories_document(const json& document) {
  return checked([&] {
    expect_array(document, "memories", 1000);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < document.size(); ++i) {
      std::string path = element_path("memories", i);
      const json& item = expect_object(document[i], path);
      auto at = [&](std::string_view name) { return member_path(path, name); };
      const auto& id = expect_identifier(require(item, "id", path), at("id"));
      if (!ids.insert(id).second) throw Invalid(at("id"), "is used by another item");
      expect_identifier(require(item, "agentId", path), at("agentId"));
      const auto& kind = expect_one_of(require(item, "kind", path), at("kind"), {"Text", "File"});
      expect_text(require(item, "title", path), at("title"), 1, 255);
      const auto& content = expect_string(require(item, "content", path), at("content"), 0, 100000);
      // The length range above starts at 0 so that a file item may have empty content; a text item
      // needs something other than blanks.
      if (kind == "Text" && is_blank(content)) throw Invalid(at("content"), "must not be blank");
      // The kind and `fileId` go together: a file item must have one and a text item must not.
      // Past the next two checks, a present `fileId` belongs to a file item.
      const json* file = find(item, "fileId");
      if (kind == "File" && !file) throw Invalid(at("fileId"), "is missing");
      if (kind == "Text" && file) throw Invalid(at("fileId"), "belongs only to file items");
      if (file) expect_identifier(*file, at("fileId"));
      if (const json* share = find(item, "shareWithCalls"))
        expect_bool(*share, at("shareWithCalls"));
    }
    return document;
  });
}

}  // namespace qb::domain
