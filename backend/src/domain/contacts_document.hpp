#pragma once
// The contacts document (key `contacts`): the contact list with each contact's call rule.

#include <nlohmann/json.hpp>

#include "domain/rules.hpp"

namespace qb::domain {

// Validates as the client reads it; every rule's `recording` reads back as "Don’t record".
Checked check_contacts_document(const nlohmann::json& document);

}  // namespace qb::domain
