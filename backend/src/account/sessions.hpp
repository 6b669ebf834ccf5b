#pragma once
// Bearer sessions. A session has one or more tokens (a renewed token and, for a short grace
// period, the one it replaced); only SHA-256 digests of tokens are stored.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::account {

struct SessionToken {
  std::string token;  // the bearer value, shown to the client once
  std::string session_id;
  std::int64_t expires_at = 0;
};

struct ActiveSession {
  std::string session_id;
  std::string user_id;
  std::string token_hash;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
};

SessionToken create_session(store::Database& db, const std::string& user_id, std::int64_t now);

// The live session of a bearer token, if the token is known and not expired.
std::optional<ActiveSession> find_session(store::Database& db, const std::string& token,
                                          std::int64_t now);

bool renewal_due(const ActiveSession& session, std::int64_t now);

// Issues a fresh token for the session; the presented token stays valid for the grace period.
SessionToken renew_session(store::Database& db, const ActiveSession& session, std::int64_t now);

void delete_session(store::Database& db, const std::string& session_id);
void delete_other_sessions(store::Database& db, const std::string& user_id,
                           const std::string& keep_session_id);
void delete_all_sessions(store::Database& db, const std::string& user_id);

}  // namespace qb::account
