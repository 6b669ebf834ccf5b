/*
 * Tells whether a key is known and sends a value to the validator for its key, after null and the
 * nesting limit have been dealt with.
 */
#include "domain/documents.hpp"

#include <algorithm>

#include "domain/contacts_document.hpp"
#include "domain/memories_document.hpp"
#include "domain/recurring_document.hpp"
#include "domain/settings_document.hpp"
#include "domain/workspace_document.hpp"

namespace qb::domain {

bool is_document_key(std::string_view key) {
  return std::find(kDocumentKeys.begin(), kDocumentKeys.end(), key) != kDocumentKeys.end();
}

Checked check_document(std::string_view key, const json& value) {
  // Answered before the key is looked at, so null passes even under an unknown key. A caller that
  // must refuse such keys has to ask is_document_key itself, as the backup import does.
  if (value.is_null()) return Checked::valid(nullptr);
  if (!nesting_within(value, kMaxNesting)) {
    return Checked::invalid("the document nests more than " + std::to_string(kMaxNesting) +
                            " levels deep");
  }
  if (key == "workspace") return check_workspace_document(value);
  if (key == "product") return check_settings_document(value);
  if (key == "contacts") return check_contacts_document(value);
  if (key == "recurring") return check_recurring_document(value);
  if (key == "memories") return check_memories_document(value);
  // A key added to kDocumentKeys but not to the chain above ends here, and its non-null values are
  // refused.
  return Checked::invalid("there is no document \"" + std::string(key) + "\"");
}

}  // namespace qb::domain
