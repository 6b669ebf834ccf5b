#pragma once
// Single-use tokens carried by e-mailed links: e-mail verification (which also signs in),
// password reset, and short sign-in links.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::account {

enum class TokenPurpose { VerifyEmail, ResetPassword, SignIn };

std::string issue_one_time_token(store::Database& db, const std::string& user_id,
                                 TokenPurpose purpose, std::int64_t lifetime_ms, std::int64_t now);

struct ConsumedToken {
  std::string user_id;
  TokenPurpose purpose;
};

// Marks the token used and answers its owner, if it exists, has one of `purposes`, is unused
// and has not expired. A token of another purpose is left untouched.
std::optional<ConsumedToken> consume_one_time_token(store::Database& db, const std::string& token,
                                                    std::initializer_list<TokenPurpose> purposes,
                                                    std::int64_t now);

// Whether the token would be accepted by `consume_one_time_token` (for pages that show a form).
bool one_time_token_usable(store::Database& db, const std::string& token, TokenPurpose purpose,
                           std::int64_t now);

// When the newest token of that purpose was issued to the user, if ever.
std::optional<std::int64_t> last_issued(store::Database& db, const std::string& user_id,
                                        TokenPurpose purpose);

// Spends every open token of that purpose (a new reset link replaces the older ones).
void revoke_one_time_tokens(store::Database& db, const std::string& user_id, TokenPurpose purpose,
                            std::int64_t now);

}  // namespace qb::account
