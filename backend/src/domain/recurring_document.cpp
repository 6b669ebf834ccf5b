/*
 * Validates the list of recurring tasks, stopping at the first violation and answering with its
 * path. A valid document comes back as an unchanged copy, including members not checked here. The
 * schedule is checked only as text, so one that yields no rule is still accepted.
 */
#include "domain/recurring_document.hpp"

#include <set>

namespace qb::domain {

Checked check_recurring_document(const json& document) {
  return checked([&] {
    expect_array(document, "recurring", 1000);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < document.size(); ++i) {
      std::string path = element_path("recurring", i);
      const json& task = expect_object(document[i], path);
      auto at = [&](std::string_view name) { return member_path(path, name); };
      const auto& id = expect_identifier(require(task, "id", path), at("id"));
      // `insert` reports false for an id already seen, so the later of two duplicates is the one
      // named.
      if (!ids.insert(id).second) throw Invalid(at("id"), "is used by another task");
      expect_identifier(require(task, "agentId", path), at("agentId"));
      expect_text(require(task, "title", path), at("title"), 1, 200);
      expect_text(require(task, "instructions", path), at("instructions"), 1, 10000);
      expect_text(require(task, "schedule", path), at("schedule"), 1, 500);
    }
    return document;
  });
}

}  // namespace qb::domain
