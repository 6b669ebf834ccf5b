#pragma once
// Shared by the endpoint files of an agent's business line (forwarding, caller ID, outgoing
// calls): the agent's saved phone settings, or a 404 for an agent the workspace does not list.

#include "api/services.hpp"
#include "data/forwarding_lines.hpp"
#include "http/errors.hpp"

namespace qb::api {

inline data::SavedPhone saved_phone_of(store::Database& db, const std::string& user_id,
                                       const std::string& agent_id) {
  auto saved = data::saved_phone(db, user_id, agent_id);
  if (!saved) throw http::HttpError(404, "NOT_FOUND", "There is no agent with this id.");
  return *saved;
}

inline http::HttpError no_business_number() {
  return http::HttpError(409, "NO_BUSINESS_NUMBER", "Save your business number first.");
}

}  // namespace qb::api
