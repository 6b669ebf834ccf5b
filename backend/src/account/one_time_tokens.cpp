/*
 * Stores single-use tokens under their SHA-256 digest, so the plain token exists just in what
 * issue_one_time_token returns. Consuming and revoking both close a row by setting used_at, and
 * rows are not deleted here. Consuming reads first and updates afterwards, so it has to run inside
 * a write.
 */
#include "account/one_time_tokens.hpp"

#include "util/crypto.hpp"

namespace qb::account {

using store::Blob;
using store::Database;

// These names are stored in the rows and compared on reading; changing one makes open tokens of
// that purpose unusable.
static const char* purpose_name(TokenPurpose p) {
  switch (p) {
    case TokenPurpose::VerifyEmail:
      return "verify-email";
    case TokenPurpose::ResetPassword:
      return "reset-password";
    case TokenPurpose::SignIn:
      return "sign-in";
  }
  return "";
}

std::string issue_one_time_token(Database& db, const std::string& user_id, TokenPurpose purpose,
                                 std::int64_t lifetime_ms, std::int64_t now) {
  std::string token = crypto::random_token(32);
  db.prepare(
        "INSERT INTO one_time_tokens (token_hash, user_id, purpose, created_at, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind_all(Blob{crypto::sha256(token)}, user_id, purpose_name(purpose), now, now + lifetime_ms)
      .run();
  return token;
}

std::optional<ConsumedToken> consume_one_time_token(Database& db, const std::string& token,
                                                    std::initializer_list<TokenPurpose> purposes,
                                                    std::int64_t now) {
  // Bounds the input before it is hashed; issued tokens are far shorter.
  if (token.empty() || token.size() > 512) return std::nullopt;
  auto digest = crypto::sha256(token);
  auto st = db.prepare(
      "SELECT user_id, purpose FROM one_time_tokens "
      "WHERE token_hash = ?1 AND used_at IS NULL AND expires_at > ?2");
  st.bind_all(Blob{digest}, now);
  if (!st.step()) return std::nullopt;
  std::string user_id = st.text(0), purpose = st.text(1);
  // The purpose is compared after the read and before the update, so a mismatch returns without
  // spending the token.
  for (auto p : purposes) {
    if (purpose == purpose_name(p)) {
      db.prepare("UPDATE one_time_tokens SET used_at = ?2 WHERE token_hash = ?1")
          .bind_all(Blob{digest}, now)
          .run();
      return ConsumedToken{user_id, p};
    }
  }
  return std::nullopt;
}

bool one_time_token_usable(Database& db, const std::string& token, TokenPurpose purpose,
                           std::int64_t now) {
  if (token.empty() || token.size() > 512) return false;
  auto st = db.prepare(
      "SELECT 1 FROM one_time_tokens WHERE token_hash = ?1 AND purpose = ?2 AND used_at IS NULL "
      "AND expires_at > ?3");
  st.bind_all(Blob{crypto::sha256(token)}, purpose_name(purpose), now);
  return st.step();
}

// Used, revoked and expired tokens count too, since used_at and expires_at are not looked at.
std::optional<std::int64_t> last_issued(Database& db, const std::string& user_id,
                                        TokenPurpose purpose) {
  auto st =
      db.prepare("SELECT MAX(created_at) FROM one_time_tokens WHERE user_id = ?1 AND purpose = ?2");
  st.bind_all(user_id, purpose_name(purpose));
  // MAX over no rows still yields one row holding NULL, so the null test is what detects "never
  // issued".
  if (!st.step() || st.is_null(0)) return std::nullopt;
  return st.integer(0);
}

// Rows already used keep their original used_at.
void revoke_one_time_tokens(Database& db, const std::string& user_id, TokenPurpose purpose,
                            std::int64_t now) {
  db.prepare(
        "UPDATE one_time_tokens SET used_at = ?3 WHERE user_id = ?1 AND purpose = ?2 AND "
        "used_at IS NULL")
      .bind_all(user_id, purpose_name(purpose), now)
      .run();
}

}  // namespace qb::account
