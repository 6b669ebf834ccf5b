#pragma once
// The pending browser sign-ins with Google: what the service remembers between sending the
// user to the identity provider and the provider sending the user back. Only a digest of the
// state value is stored; a state is used once.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::account {

struct OAuthState {
  std::string action;                  // "sign-in" or "link"
  std::optional<std::string> user_id;  // the account to link, for "link"
  std::string code_verifier;
  std::string callback_url;
  std::string error_callback_url;
};

void save_oauth_state(store::Database& db, const std::string& state, const OAuthState& value,
                      std::int64_t now, std::int64_t lifetime_ms);

// The unexpired state of that value, removed so it cannot be used again; expired states are
// removed on the way.
std::optional<OAuthState> take_oauth_state(store::Database& db, const std::string& state,
                                           std::int64_t now);

}  // namespace qb::account
