#pragma once
// The settings document (key `product`): connector states, account-wide permission and call
// handling, and the account preferences, with the two legacy lists `calls` and `tasks`.

#include <nlohmann/json.hpp>

#include "domain/rules.hpp"

namespace qb::domain {

nlohmann::json default_preferences();

// Validates and normalises as the client reads it: `preferences` completed from the defaults
// (and `account` field by field), `holdMusic` dropped, and legacy calls still "Calling" turned
// "Interrupted".
Checked check_settings_document(const nlohmann::json& document);

}  // namespace qb::domain
