#pragma once
// An agent's phone settings record (the `phone` member of an agent in the workspace document):
// its default record and its validator.

#include <nlohmann/json.hpp>
#include <string>

#include "domain/rules.hpp"

namespace qb::domain {

// The record a new phone setup starts from.
nlohmann::json default_phone_settings();

// Valid records pass unchanged (`holdMusic` is still present; the workspace reader drops it).
Checked check_phone_settings(const nlohmann::json& record);

// As above, throwing Invalid with `path` in front of the member, for the workspace validator.
void validate_phone_settings(const nlohmann::json& record, const std::string& path);

}  // namespace qb::domain
