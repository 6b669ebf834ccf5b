/*
 * Decides whether one item is shared by searching the phone record's list for its id, then letting
 * the revision, the item's own flag or the list settle it, in that order.
 */
#include "domain/call_knowledge.hpp"

namespace qb::domain {

using nlohmann::json;

bool shared_on_calls(const json& item, const json& phone) {
  if (!item.is_object()) return false;
  auto id = item.find("id");
  if (id == item.end() || !id->is_string()) return false;
  bool listed = false;
  if (phone.is_object() && phone.contains("knowledgeIds") && phone["knowledgeIds"].is_array()) {
    for (const auto& k : phone["knowledgeIds"]) listed = listed || k == *id;
  }
  // Only the member's presence counts, not its value. With an empty list the answer is then no,
  // even if the item's own flag is true.
  if (phone.is_object() && phone.contains("knowledgeSelectionRevision")) return listed;
  auto own = item.find("shareWithCalls");
  if (own != item.end() && own->is_boolean()) return own->get<bool>();
  return listed;
}

}  // namespace qb::domain
