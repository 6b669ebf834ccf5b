#include "mcp/connection_tokens.hpp"

#include "util/crypto.hpp"

namespace qb::mcp {

std::string create_token(store::Database& db, const std::string& user_id, std::int64_t now) {
  auto token = kTokenPrefix + crypto::random_token(32);
  auto digest = crypto::sha256(token);
  db.prepare(
        "INSERT INTO mcp_tokens (user_id, token_hash, hint, created_at, last_used_at) "
        "VALUES (?1, ?2, ?3, ?4, NULL) ON CONFLICT (user_id) DO UPDATE SET "
        "token_hash = excluded.token_hash, hint = excluded.hint, "
        "created_at = excluded.created_at, last_used_at = NULL")
      .bind_all(user_id, store::Blob{digest}, token.substr(token.size() - 4), now)
      .run();
  return token;
}

std::optional<TokenInfo> token_info(store::Database& db, const std::string& user_id) {
  auto st = db.prepare("SELECT hint, created_at, last_used_at FROM mcp_tokens WHERE user_id = ?1");
  st.bind_all(user_id);
  if (!st.step()) return std::nullopt;
  TokenInfo info{st.text(0), st.integer(1), {}};
  if (!st.is_null(2)) info.last_used_at = st.integer(2);
  return info;
}

bool revoke_token(store::Database& db, const std::string& user_id) {
  auto st = db.prepare("DELETE FROM mcp_tokens WHERE user_id = ?1 RETURNING user_id");
  st.bind_all(user_id);
  return st.step();
}

std::optional<std::string> token_user(store::Database& db, const std::string& token,
                                      std::int64_t now) {
  if (token.rfind(kTokenPrefix, 0) != 0) return std::nullopt;
  auto digest = crypto::sha256(token);
  auto st =
      db.prepare("UPDATE mcp_tokens SET last_used_at = ?2 WHERE token_hash = ?1 RETURNING user_id");
  st.bind_all(store::Blob{digest}, now);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

}  // namespace qb::mcp
