#include "store/migrations.hpp"

#include <array>

namespace qb::store {

namespace {

// Times are milliseconds since the epoch. Tokens are stored as SHA-256 digests only.
constexpr std::array kSteps = {
    R"sql(
CREATE TABLE users (
  id             TEXT PRIMARY KEY,
  email          TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name           TEXT NOT NULL,
  image          TEXT,
  email_verified INTEGER NOT NULL DEFAULT 0,
  password_hash  TEXT,
  created_at     INTEGER NOT NULL,
  updated_at     INTEGER NOT NULL
);
CREATE TABLE linked_accounts (
  provider            TEXT NOT NULL,
  provider_account_id TEXT NOT NULL,
  user_id             TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  email               TEXT NOT NULL,
  created_at          INTEGER NOT NULL,
  PRIMARY KEY (provider, provider_account_id),
  UNIQUE (user_id, provider)
);
CREATE TABLE sessions (
  id         TEXT PRIMARY KEY,
  user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE session_tokens (
  token_hash BLOB PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  issued_at  INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX session_tokens_session ON session_tokens(session_id);
CREATE TABLE one_time_tokens (
  token_hash BLOB PRIMARY KEY,
  user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  purpose    TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at    INTEGER
);
CREATE INDEX one_time_tokens_user ON one_time_tokens(user_id, purpose);
CREATE TABLE oauth_states (
  state_hash         BLOB PRIMARY KEY,
  action             TEXT NOT NULL,
  user_id            TEXT REFERENCES users(id) ON DELETE CASCADE,
  code_verifier      TEXT NOT NULL,
  callback_url       TEXT NOT NULL,
  error_callback_url TEXT NOT NULL,
  created_at         INTEGER NOT NULL,
  expires_at         INTEGER NOT NULL
);
CREATE TABLE documents (
  user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  key        TEXT NOT NULL,
  value      TEXT,
  version    INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE TABLE sim_google_keys (
  kid        TEXT PRIMARY KEY,
  secret_key BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE sim_google_codes (
  code_hash      BLOB PRIMARY KEY,
  client_id      TEXT NOT NULL,
  redirect_uri   TEXT NOT NULL,
  code_challenge TEXT NOT NULL,
  sub            TEXT NOT NULL,
  email          TEXT NOT NULL,
  name           TEXT NOT NULL,
  created_at     INTEGER NOT NULL,
  expires_at     INTEGER NOT NULL,
  used_at        INTEGER
);
)sql",
};

}  // namespace

int schema_version() { return static_cast<int>(kSteps.size()); }

void migrate(Database& db) {
  for (int version = db.user_version(); version < schema_version(); ++version) {
    db.exec("BEGIN IMMEDIATE");
    try {
      db.exec(kSteps[static_cast<std::size_t>(version)]);
      db.set_user_version(version + 1);
      db.exec("COMMIT");
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
  }
}

}  // namespace qb::store
