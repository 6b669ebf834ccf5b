#pragma once
// An agent's phone settings record (the `phone` member of an agent in the workspace document):
// its default record and its validator.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "domain/rules.hpp"

namespace qb::domain {

// The record a new phone setup starts from.
nlohmann::json default_phone_settings();

// Valid records pass unchanged (`holdMusic` is still present; the workspace reader drops it).
Checked check_phone_settings(const nlohmann::json& record);

// As above, throwing Invalid with `path` in front of the member, for the workspace validator.
void validate_phone_settings(const nlohmann::json& record, const std::string& path);

// Merges a partial record (an approved change) into `current` (null: no record yet): the
// default record, overlaid by `current`, overlaid by `patch`; `holdMusic` dropped; non-empty
// numbers put in E.164 form when they have one; turning calendar availability off also turns
// bookings off unless the patch sets them. None when the patch names a member that is not a
// labelled setting (`version`, `knowledgeSelectionRevision`) or the result is invalid.
std::optional<nlohmann::json> merge_phone_patch(const nlohmann::json& current,
                                                const nlohmann::json& patch);

}  // namespace qb::domain
