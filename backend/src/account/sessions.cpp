/*
 * Splits a sign-in into a session row and one or more token rows, so a token can be replaced while
 * the session and its id stay. create_session makes both, find_session resolves a presented token,
 * and renew_session adds a token once renewal_due says so. Tokens are stored as digests, so the
 * plain value is available just when issued.
 */
#include "account/sessions.hpp"

#include <algorithm>

#include "config.hpp"
#include "util/crypto.hpp"

namespace qb::account {

using store::Blob;
using store::Database;

static SessionToken add_token(Database& db, const std::string& session_id, std::int64_t now) {
  SessionToken t;
  t.token = crypto::random_token(32);
  t.session_id = session_id;
  t.expires_at = now + config::kSessionLifetime;
  auto digest = crypto::sha256(t.token);
  db.prepare(
        "INSERT INTO session_tokens (token_hash, session_id, issued_at, expires_at) "
        "VALUES (?1, ?2, ?3, ?4)")
      .bind_all(Blob{digest}, session_id, now, t.expires_at)
      .run();
  return t;
}

SessionToken create_session(Database& db, const std::string& user_id, std::int64_t now) {
  std::string id = "ses_" + crypto::random_token(16);
  db.prepare("INSERT INTO sessions (id, user_id, created_at) VALUES (?1, ?2, ?3)")
      .bind_all(id, user_id, now)
      .run();
  return add_token(db, id, now);
}

std::optional<ActiveSession> find_session(Database& db, const std::string& token,
                                          std::int64_t now) {
  if (token.empty() || token.size() > 512) return std::nullopt;
  auto digest = crypto::sha256(token);
  auto st = db.prepare(
      "SELECT t.session_id, s.user_id, t.issued_at, t.expires_at FROM session_tokens t "
      "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?1 AND t.expires_at > ?2");
  st.bind_all(Blob{digest}, now);
  if (!st.step()) return std::nullopt;
  return ActiveSession{st.text(0), st.text(1), digest, st.integer(2), st.integer(3)};
}

// With a lifetime of 100 and a grace of 1, a token issued at 0 expires at 100. Renewed at 50 it is
// cut to 51, and 51 < 100 marks it as superseded.
bool renewal_due(const ActiveSession& session, std::int64_t now) {
  // A token already replaced (cut to its grace period) is not renewed again: the client holds
  // the newer one.
  bool superseded = session.expires_at < session.issued_at + config::kSessionLifetime;
  return !superseded && now - session.issued_at >= config::kRenewAfter;
}

// MIN can shorten a token's life but not extend it, so one already closer to its end than the
// grace period keeps its own expiry. The new token gets a full lifetime, so a session in regular
// use goes on.
SessionToken renew_session(Database& db, const ActiveSession& session, std::int64_t now) {
  // The presented token lives on for the grace period only; tokens of the session that have run
  // out are dropped.
  db.prepare("UPDATE session_tokens SET expires_at = MIN(expires_at, ?2) WHERE token_hash = ?1")
      .bind_all(store::Blob{session.token_hash}, now + config::kRenewGrace)
      .run();
  db.prepare("DELETE FROM session_tokens WHERE session_id = ?1 AND expires_at <= ?2")
      .bind_all(session.session_id, now)
      .run();
  return add_token(db, session.session_id, now);
}

// Ends the session's tokens as well: find_session joins on sessions, so a token without its
// session row is not found.
void delete_session(Database& db, const std::string& session_id) {
  db.prepare("DELETE FROM sessions WHERE id = ?1").bind_all(session_id).run();
}

// The user_id condition confines the delete to this user; an id to keep that is not theirs would
// spare nothing.
void delete_other_sessions(Database& db, const std::string& user_id,
                           const std::string& keep_session_id) {
  db.prepare("DELETE FROM sessions WHERE user_id = ?1 AND id <> ?2")
      .bind_all(user_id, keep_session_id)
      .run();
}

void delete_all_sessions(Database& db, const std::string& user_id) {
  db.prepare("DELETE FROM sessions WHERE user_id = ?1").bind_all(user_id).run();
}

}  // namespace qb::account
