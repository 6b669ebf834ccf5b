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
    // Plans are the service's record, not the client's: paid plans cannot be chosen yet, so
    // every account is on Free unless a development control says otherwise.
    R"sql(
ALTER TABLE users ADD COLUMN plan TEXT NOT NULL DEFAULT 'Free';
)sql",
    // Conversations: one row per chat request, with the events its stream replays. `seq`
    // orders requests; event numbers run 1, 2, ... per request. Stored files keep their bytes
    // on disk under a generated name; proposed actions keep their payload as JSON text. Task
    // groups and outgoing calls are what approved call actions leave for the call simulator.
    R"sql(
CREATE TABLE chat_requests (
  seq        INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id         TEXT NOT NULL,
  agent_id   TEXT NOT NULL,
  input      TEXT NOT NULL,
  output     TEXT,
  question   TEXT,
  status     TEXT NOT NULL,
  error      TEXT,
  file_ids   TEXT NOT NULL DEFAULT '[]',
  sources    TEXT,
  task_id    TEXT,
  debug      INTEGER NOT NULL DEFAULT 0,
  intent     TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, id)
);
CREATE INDEX chat_requests_agent ON chat_requests(user_id, agent_id, seq);
CREATE TABLE chat_events (
  user_id    TEXT NOT NULL,
  request_id TEXT NOT NULL,
  seq        INTEGER NOT NULL,
  payload    TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, request_id, seq),
  FOREIGN KEY (user_id, request_id) REFERENCES chat_requests(user_id, id) ON DELETE CASCADE
);
CREATE TABLE files (
  user_id          TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id               TEXT NOT NULL,
  agent_id         TEXT NOT NULL,
  name             TEXT NOT NULL,
  size             INTEGER NOT NULL,
  content_type     TEXT NOT NULL,
  share_with_calls INTEGER NOT NULL DEFAULT 0,
  status           TEXT NOT NULL,
  storage_name     TEXT NOT NULL UNIQUE,
  created_at       INTEGER NOT NULL,
  PRIMARY KEY (user_id, id)
);
CREATE INDEX files_agent ON files(user_id, agent_id, created_at);
CREATE TABLE agent_jobs (
  seq          INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id           TEXT NOT NULL UNIQUE,
  agent_id     TEXT NOT NULL,
  execution_id TEXT NOT NULL,
  status       TEXT NOT NULL,
  error        TEXT,
  payload      TEXT NOT NULL,
  created_at   INTEGER NOT NULL,
  updated_at   INTEGER NOT NULL
);
CREATE INDEX agent_jobs_agent ON agent_jobs(user_id, agent_id, seq);
CREATE TABLE task_groups (
  user_id         TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id              TEXT NOT NULL PRIMARY KEY,
  agent_id        TEXT NOT NULL,
  title           TEXT NOT NULL,
  goal            TEXT NOT NULL,
  category        TEXT NOT NULL,
  status          TEXT NOT NULL,
  location        TEXT,
  scheduled_at    TEXT,
  business_number TEXT NOT NULL,
  retry_policy    TEXT NOT NULL,
  created_at      INTEGER NOT NULL,
  updated_at      INTEGER NOT NULL
);
CREATE TABLE task_items (
  group_id        TEXT NOT NULL REFERENCES task_groups(id) ON DELETE CASCADE,
  id              TEXT NOT NULL PRIMARY KEY,
  position        INTEGER NOT NULL,
  contact_name    TEXT NOT NULL,
  external_number TEXT NOT NULL,
  status          TEXT NOT NULL,
  purpose         TEXT NOT NULL,
  source_url      TEXT
);
CREATE TABLE outgoing_calls (
  user_id         TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id              TEXT NOT NULL PRIMARY KEY,
  agent_id        TEXT NOT NULL,
  to_number       TEXT NOT NULL,
  business_number TEXT NOT NULL,
  purpose         TEXT NOT NULL,
  status          TEXT NOT NULL,
  created_at      INTEGER NOT NULL
);
)sql",
    // The last due time each recurring task was started for by the schedule, and the schedule
    // text that due time belongs to (a changed text starts counting afresh).
    R"sql(
CREATE TABLE recurring_runs (
  user_id  TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  task_id  TEXT NOT NULL,
  schedule TEXT NOT NULL,
  last_due INTEGER NOT NULL,
  PRIMARY KEY (user_id, task_id)
);
)sql",
    // Simulated phone calls. `seq` orders calls (by when they started) and is the rowid of
    // their search entry (names, numbers in several lengths, summary and transcript; accents
    // and case folded).
    // Follow-up tasks are what calls leave for the business; task items gain what their calls
    // found out.
    R"sql(
CREATE TABLE calls (
  seq               INTEGER PRIMARY KEY AUTOINCREMENT,
  id                TEXT NOT NULL UNIQUE,
  user_id           TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  agent_id          TEXT NOT NULL,
  agent_name        TEXT NOT NULL,
  direction         TEXT NOT NULL,
  contact_name      TEXT,
  external_number   TEXT NOT NULL,
  started_at        INTEGER NOT NULL,
  connected_at      INTEGER,
  ended_at          INTEGER,
  timezone          TEXT NOT NULL,
  connected_seconds REAL NOT NULL DEFAULT 0,
  status            TEXT NOT NULL,
  hold_state        TEXT,
  urgent            INTEGER NOT NULL DEFAULT 0,
  alert_reason      TEXT,
  task_title        TEXT,
  task_group_id     TEXT,
  task_item_id      TEXT,
  dtmf_history      TEXT NOT NULL DEFAULT '[]',
  handoff_number    TEXT,
  scenario          TEXT NOT NULL,
  summary           TEXT NOT NULL DEFAULT '',
  transcript        TEXT NOT NULL DEFAULT '',
  has_recording     INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX calls_by_user ON calls(user_id);
CREATE INDEX calls_by_agent ON calls(user_id, agent_id);
CREATE VIRTUAL TABLE calls_search USING fts5(names, numbers, summary, transcript,
  tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3');
CREATE TRIGGER calls_search_delete AFTER DELETE ON calls BEGIN
  DELETE FROM calls_search WHERE rowid = old.seq;
END;
CREATE TABLE call_recordings (
  call_seq INTEGER PRIMARY KEY REFERENCES calls(seq) ON DELETE CASCADE,
  wav      BLOB NOT NULL
);
CREATE TABLE followups (
  id               TEXT NOT NULL PRIMARY KEY,
  user_id          TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  agent_id         TEXT NOT NULL,
  call_id          TEXT,
  category         TEXT NOT NULL,
  status           TEXT NOT NULL,
  action_status    TEXT NOT NULL,
  contact_name     TEXT,
  external_number  TEXT NOT NULL,
  urgent           INTEGER NOT NULL DEFAULT 0,
  task_group_title TEXT,
  desired_at       INTEGER,
  timezone         TEXT NOT NULL,
  callback_call_id TEXT,
  version          INTEGER NOT NULL DEFAULT 1,
  created_at       INTEGER NOT NULL
);
CREATE INDEX followups_by_agent ON followups(user_id, agent_id, created_at);
CREATE INDEX followups_by_call ON followups(call_id);
ALTER TABLE task_items ADD COLUMN price_quote TEXT;
ALTER TABLE task_items ADD COLUMN availability TEXT;
ALTER TABLE task_items ADD COLUMN dtmf_digits TEXT;
ALTER TABLE task_items ADD COLUMN hold_seconds INTEGER NOT NULL DEFAULT 0;
ALTER TABLE task_items ADD COLUMN outcome_notes TEXT;
ALTER TABLE task_items ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE task_items ADD COLUMN retry_at INTEGER;
ALTER TABLE task_items ADD COLUMN call_id TEXT;
ALTER TABLE task_items ADD COLUMN alert_requested INTEGER NOT NULL DEFAULT 0;
ALTER TABLE task_groups ADD COLUMN unfinished_work TEXT;
ALTER TABLE outgoing_calls ADD COLUMN call_id TEXT;
)sql",
    // Connection tokens of AI apps that read the account through the MCP server: at most one per
    // account, kept as a digest, revoked by deleting the row.
    R"sql(
CREATE TABLE mcp_tokens (
  user_id      TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  token_hash   BLOB NOT NULL UNIQUE,
  hint         TEXT NOT NULL,
  created_at   INTEGER NOT NULL,
  last_used_at INTEGER
);
)sql",
    // Phone settings an account held before each agent had its own, kept until the user either
    // gives them to an agent or keeps the agent's current settings. `status` is
    // 'assignment-required', 'assigned' or 'kept'; `agent_id` is the agent the choice was made for.
    R"sql(
CREATE TABLE previous_phone_settings (
  user_id    TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  phone      TEXT NOT NULL,
  status     TEXT NOT NULL,
  agent_id   TEXT,
  created_at INTEGER NOT NULL,
  decided_at INTEGER
);
)sql",
    // Facts an agent learned in conversation: suggested until the subscriber confirms or
    // corrects them. `subject` groups facts about the same thing, so a confirmed fact can be
    // replaced by a newer one. A stored file's text extraction can fail with a reason.
    R"sql(
CREATE TABLE learned_facts (
  user_id          TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id               TEXT NOT NULL,
  agent_id         TEXT NOT NULL,
  subject          TEXT NOT NULL,
  content          TEXT NOT NULL,
  state            TEXT NOT NULL,
  source           TEXT NOT NULL,
  share_with_calls INTEGER,
  created_at       INTEGER NOT NULL,
  updated_at       INTEGER NOT NULL,
  PRIMARY KEY (user_id, id)
);
CREATE INDEX learned_facts_agent ON learned_facts(user_id, agent_id, created_at);
ALTER TABLE files ADD COLUMN error TEXT;
ALTER TABLE files ADD COLUMN text TEXT;
)sql",
    // Forwarded business lines: routing-number quotes (kept for five minutes), one line per
    // agent with its provisioning and connection test, the business number's caller-ID check
    // (the code kept only as a salted digest), and outgoing business calls by the client's
    // request id, so that a repeated request answers the first outcome.
    R"sql(
CREATE TABLE forwarding_quotes (
  user_id         TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id              TEXT NOT NULL PRIMARY KEY,
  agent_id        TEXT NOT NULL,
  business_number TEXT NOT NULL,
  country         TEXT NOT NULL,
  currency        TEXT NOT NULL,
  upfront_cents   INTEGER NOT NULL,
  monthly_cents   INTEGER NOT NULL,
  routing_number  TEXT NOT NULL,
  position        INTEGER NOT NULL,
  created_at      INTEGER NOT NULL,
  expires_at      INTEGER NOT NULL
);
CREATE INDEX forwarding_quotes_agent ON forwarding_quotes(user_id, agent_id);
CREATE TABLE forwarding_lines (
  user_id            TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  agent_id           TEXT NOT NULL,
  business_number    TEXT NOT NULL,
  country            TEXT NOT NULL,
  status             TEXT NOT NULL,
  routing_number     TEXT NOT NULL,
  routing_later      INTEGER NOT NULL DEFAULT 0,
  provisioned_at     INTEGER NOT NULL,
  currency           TEXT NOT NULL,
  upfront_cents      INTEGER NOT NULL,
  monthly_cents      INTEGER NOT NULL,
  test_id            TEXT,
  test_started_at    INTEGER,
  test_ends_at       INTEGER,
  status_before_test TEXT,
  created_at         INTEGER NOT NULL,
  updated_at         INTEGER NOT NULL,
  PRIMARY KEY (user_id, agent_id)
);
CREATE TABLE caller_ids (
  user_id         TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  agent_id        TEXT NOT NULL,
  business_number TEXT NOT NULL,
  status          TEXT NOT NULL,
  method          TEXT,
  code_salt       BLOB,
  code_digest     BLOB,
  code_expires_at INTEGER,
  wrong_attempts  INTEGER NOT NULL DEFAULT 0,
  sent_times      TEXT NOT NULL DEFAULT '[]',
  verified_at     INTEGER,
  updated_at      INTEGER NOT NULL,
  PRIMARY KEY (user_id, agent_id)
);
CREATE TABLE business_calls (
  user_id     TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id          TEXT NOT NULL,
  agent_id    TEXT NOT NULL,
  to_number   TEXT NOT NULL,
  purpose     TEXT NOT NULL,
  outcome     TEXT NOT NULL,
  request_id  TEXT,
  created_at  INTEGER NOT NULL,
  PRIMARY KEY (user_id, id)
);
)sql",
    // Porting orders, one per agent: the form, passcodes sealed with the data directory's key,
    // the carrier review state, and the documents attached to the order (bytes under porting/).
    R"sql(
CREATE TABLE porting_orders (
  user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  agent_id   TEXT NOT NULL,
  id         TEXT NOT NULL,
  version    INTEGER NOT NULL,
  status     TEXT NOT NULL,
  form       TEXT NOT NULL,
  secrets    BLOB,
  provider   TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, agent_id),
  UNIQUE (user_id, id)
);
CREATE TABLE porting_documents (
  user_id      TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  order_id     TEXT NOT NULL,
  id           TEXT NOT NULL,
  name         TEXT NOT NULL,
  content_type TEXT NOT NULL,
  size         INTEGER NOT NULL,
  storage_name TEXT NOT NULL,
  created_at   INTEGER NOT NULL,
  PRIMARY KEY (user_id, id)
);
CREATE INDEX porting_documents_order ON porting_documents(user_id, order_id, created_at);
)sql",
    // The Google Calendar connector. `calendar_oauth_states` are pending consents (only a digest
    // of the state value is kept); `calendar_connections` holds one account's authorization with
    // its tokens sealed (libsodium secretbox, key in the data directory). The `sim_calendar_*`
    // tables are the simulated Google Calendar itself, keyed by the Google account's subject.
    R"sql(
CREATE TABLE calendar_oauth_states (
  state_hash    BLOB PRIMARY KEY,
  user_id       TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  code_verifier TEXT NOT NULL,
  created_at    INTEGER NOT NULL,
  expires_at    INTEGER NOT NULL
);
CREATE TABLE calendar_connections (
  user_id      TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  google_sub   TEXT NOT NULL,
  email        TEXT NOT NULL,
  tokens       BLOB NOT NULL,
  connected_at INTEGER NOT NULL
);
CREATE TABLE sim_calendar_calendars (
  google_sub TEXT NOT NULL,
  id         TEXT NOT NULL,
  name       TEXT NOT NULL,
  position   INTEGER NOT NULL,
  PRIMARY KEY (google_sub, id)
);
CREATE TABLE sim_calendar_events (
  google_sub  TEXT NOT NULL,
  id          TEXT NOT NULL,
  calendar_id TEXT NOT NULL,
  event       TEXT NOT NULL,
  created_at  INTEGER NOT NULL,
  updated_at  INTEGER NOT NULL,
  PRIMARY KEY (google_sub, id)
);
CREATE TABLE sim_calendar_shares (
  google_sub  TEXT NOT NULL,
  calendar_id TEXT NOT NULL,
  email       TEXT NOT NULL,
  role        TEXT NOT NULL,
  PRIMARY KEY (google_sub, calendar_id, email)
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
