#pragma once
// The connection token an AI app presents to the MCP server. Each account has at most one; a new
// one replaces the old. Only its SHA-256 digest is stored, with the last four characters as a
// hint that tells the user which token is in use.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::mcp {

inline constexpr const char* kTokenPrefix = "qbmcp_";

struct TokenInfo {
  std::string hint;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_used_at;
};

// Creates the account's token (replacing any earlier one) and answers it; it is never stored.
std::string create_token(store::Database& db, const std::string& user_id, std::int64_t now);
std::optional<TokenInfo> token_info(store::Database& db, const std::string& user_id);
// Answers whether a token existed.
bool revoke_token(store::Database& db, const std::string& user_id);
// The account a presented token belongs to, recording its use.
std::optional<std::string> token_user(store::Database& db, const std::string& token,
                                      std::int64_t now);

}  // namespace qb::mcp
