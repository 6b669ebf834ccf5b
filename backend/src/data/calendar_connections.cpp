/*
 * Holds the two stages of connecting a calendar: a short-lived consent row keyed by the hash of
 * its state value, then one connection row per user. A consent is saved first and taken once when
 * the same state comes back. The functions run on the caller's Database, and the tokens pass
 * through as opaque bytes that are sealed and opened elsewhere.
 */
#include "data/calendar_connections.hpp"

#include "util/crypto.hpp"

namespace qb::data {

using store::Blob;
using store::Database;

void save_calendar_consent(Database& db, const std::string& state,
                           const PendingCalendarConsent& consent, std::int64_t now,
                           std::int64_t lifetime_ms) {
  db.prepare(
        "INSERT INTO calendar_oauth_states (state_hash, user_id, code_verifier, created_at, "
        "expires_at) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind_all(Blob{crypto::sha256(state)}, consent.user_id, consent.code_verifier, now,
                now + lifetime_ms)
      .run();
}

std::optional<PendingCalendarConsent> take_calendar_consent(Database& db, const std::string& state,
                                                            std::int64_t now) {
  // Clearing expired rows first means the lookup below needs no time check. A consent saved at
  // 1000 with a lifetime of 500 is gone from 1500 on.
  db.prepare("DELETE FROM calendar_oauth_states WHERE expires_at <= ?1").bind_all(now).run();
  auto digest = crypto::sha256(state);
  auto st =
      db.prepare("SELECT user_id, code_verifier FROM calendar_oauth_states WHERE state_hash = ?1");
  st.bind_all(Blob{digest});
  if (!st.step()) return std::nullopt;
  PendingCalendarConsent consent{st.text(0), st.text(1)};
  // Reading and deleting must share one write transaction, or two returns with the same state
  // could both get the consent.
  db.prepare("DELETE FROM calendar_oauth_states WHERE state_hash = ?1")
      .bind_all(Blob{digest})
      .run();
  return consent;
}

void store_calendar_connection(Database& db, const std::string& user_id,
                               const CalendarConnection& c) {
  db.prepare(
        "INSERT INTO calendar_connections (user_id, google_sub, email, tokens, connected_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (user_id) DO UPDATE SET google_sub = "
        "excluded.google_sub, email = excluded.email, tokens = excluded.tokens, connected_at = "
        "excluded.connected_at")
      .bind_all(user_id, c.google_sub, c.email, Blob{c.sealed_tokens}, c.connected_at)
      .run();
}

std::optional<CalendarConnection> calendar_connection(Database& db, const std::string& user_id) {
  auto st = db.prepare(
      "SELECT google_sub, email, tokens, connected_at FROM calendar_connections WHERE user_id = "
      "?1");
  st.bind_all(user_id);
  if (!st.step()) return std::nullopt;
  return CalendarConnection{st.text(0), st.text(1), st.blob(2), st.integer(3)};
}

}  // namespace qb::data
