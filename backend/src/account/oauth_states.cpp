/*
 * Keeps each pending sign-in as a row found by the SHA-256 of its state value; save_oauth_state
 * inserts it and take_oauth_state reads and deletes it. The delete is a separate statement, so the
 * caller's write has to cover both.
 */
#include "account/oauth_states.hpp"

#include "util/crypto.hpp"

namespace qb::account {

void save_oauth_state(store::Database& db, const std::string& state, const OAuthState& v,
                      std::int64_t now, std::int64_t lifetime_ms) {
  db.prepare(
        "INSERT INTO oauth_states (state_hash, action, user_id, code_verifier, callback_url, "
        "error_callback_url, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(store::Blob{crypto::sha256(state)}, v.action, v.user_id, v.code_verifier,
                v.callback_url, v.error_callback_url, now, now + lifetime_ms)
      .run();
}

std::optional<OAuthState> take_oauth_state(store::Database& db, const std::string& state,
                                           std::int64_t now) {
  auto digest = crypto::sha256(state);
  auto st = db.prepare(
      "SELECT action, user_id, code_verifier, callback_url, error_callback_url FROM oauth_states "
      "WHERE state_hash = ?1 AND expires_at > ?2");
  st.bind_all(store::Blob{digest}, now);
  // An unknown or expired state returns before the cleanup below, so expired rows go when some
  // valid state is taken.
  if (!st.step()) return std::nullopt;
  // The column order of the SELECT must match the field order of OAuthState.
  OAuthState found{st.text(0), st.optional_text(1), st.text(2), st.text(3), st.text(4)};
  db.prepare("DELETE FROM oauth_states WHERE state_hash = ?1 OR expires_at <= ?2")
      .bind_all(store::Blob{digest}, now)
      .run();
  return found;
}

}  // namespace qb::account
