/*
 * Tracks one verification record per user and agent: the number, its status, the current code as a
 * salted digest, and the recent send times. issue_code writes a fresh code over the old one,
 * confirm_code checks a typed code against it, and success wipes the code. Reads compare the
 * stored number with the one the caller passes, so a changed number does not inherit the old
 * verification. Reading and writing are separate statements, so each call needs the caller's
 * transaction to keep the counts right.
 */
#include "data/caller_ids.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace qb::data {

using store::Database;

namespace {

struct Record {
  std::string business_number;
  std::string status;
  std::string salt;
  std::string digest;
  std::int64_t expires_at = 0;
  int wrong = 0;
  std::vector<std::int64_t> sent;
};

std::optional<Record> find(Database& db, const std::string& user_id, const std::string& agent_id) {
  auto st = db.prepare(
      "SELECT business_number, status, code_salt, code_digest, code_expires_at, wrong_attempts, "
      "sent_times FROM caller_ids WHERE user_id = ?1 AND agent_id = ?2");
  st.bind_all(user_id, agent_id);
  if (!st.step()) return std::nullopt;
  Record r;
  r.business_number = st.text(0);
  r.status = st.text(1);
  // The code columns are NULL once a code is used up; salt and digest then stay empty, which
  // confirm_code takes as no code.
  if (!st.is_null(2)) r.salt = st.blob(2);
  if (!st.is_null(3)) r.digest = st.blob(3);
  r.expires_at = st.is_null(4) ? 0 : st.integer(4);
  r.wrong = static_cast<int>(st.integer(5));
  // Send times are kept as a JSON array of integers. Unreadable text or entries of another type
  // are skipped, not raised as errors.
  auto sent = nlohmann::json::parse(st.text(6), nullptr, false);
  if (sent.is_array())
    for (const auto& t : sent)
      if (t.is_number_integer()) r.sent.push_back(t.get<std::int64_t>());
  return r;
}

std::string digest_of(const std::string& salt, const std::string& code) {
  // A new random salt per code makes equal codes give different digests.
  return crypto::sha256(salt + code);
}

// Clears the code and its wrong count along with the status change, so a code that has verified a
// number cannot be used again. verified_at changes just for "verified".
void set_status(Database& db, const std::string& user_id, const std::string& agent_id,
                const std::string& status, std::int64_t now) {
  db.prepare(
        "UPDATE caller_ids SET status = ?3, code_salt = NULL, code_digest = NULL, "
        "code_expires_at = NULL, wrong_attempts = 0, verified_at = CASE WHEN ?3 = 'verified' "
        "THEN ?4 ELSE verified_at END, updated_at = ?4 WHERE user_id = ?1 AND agent_id = ?2")
      .bind_all(user_id, agent_id, status, now)
      .run();
}

}  // namespace

std::string caller_id_status(Database& db, const std::string& user_id, const std::string& agent_id,
                             const std::string& business_number) {
  auto r = find(db, user_id, agent_id);
  // An agent without a saved number is unverified even if a record exists.
  if (!r || business_number.empty() || r->business_number != business_number) return "unverified";
  return r->status;
}

CodeIssue issue_code(Database& db, const std::string& user_id, const std::string& agent_id,
                     const std::string& business_number, const std::string& method,
                     const std::string& code, bool confirmed, std::int64_t now) {
  auto r = find(db, user_id, agent_id);
  std::vector<std::int64_t> sent;
  if (r && r->business_number == business_number) {
    if (r->status == "verified") return CodeIssue::AlreadyVerified;
    // Sends an hour old or more drop out here, and the shortened list is what gets stored. With
    // the limit check below it never holds more than kMaxCodesPerHour entries.
    for (auto t : r->sent)
      if (now - t < kHour && t <= now) sent.push_back(t);
  }
  // With five recent sends a sixth is refused before anything is written, so the code sent last
  // keeps working until it expires.
  if (static_cast<int>(sent.size()) >= kMaxCodesPerHour) return CodeIssue::TooMany;
  sent.push_back(now);
  auto salt = crypto::random_bytes(16);
  // One row per user and agent: a new code replaces the previous digest, salt and expiry and
  // starts the wrong count at 0, so an older code stops matching.
  db.prepare(
        "INSERT INTO caller_ids (user_id, agent_id, business_number, status, method, code_salt, "
        "code_digest, code_expires_at, wrong_attempts, sent_times, verified_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, NULL, ?10) "
        "ON CONFLICT (user_id, agent_id) DO UPDATE SET business_number = excluded.business_number, "
        "status = excluded.status, method = excluded.method, code_salt = excluded.code_salt, "
        "code_digest = excluded.code_digest, code_expires_at = excluded.code_expires_at, "
        "wrong_attempts = 0, sent_times = excluded.sent_times, verified_at = NULL, "
        "updated_at = excluded.updated_at")
      .bind_all(user_id, agent_id, business_number, confirmed ? "pending" : "uncertain", method,
                store::Blob{salt}, store::Blob{digest_of(salt, code)}, now + kCodeLifetimeMs,
                nlohmann::json(sent).dump(), now)
      .run();
  return CodeIssue::Issued;
}

CodeCheck confirm_code(Database& db, const std::string& user_id, const std::string& agent_id,
                       const std::string& business_number, const std::string& code,
                       std::int64_t now) {
  auto r = find(db, user_id, agent_id);
  if (!r || r->business_number != business_number || r->digest.empty()) return CodeCheck::NoCode;
  // The end time itself is already too late: a code issued at 1,000,000 expires at 1,600,000 and
  // last works at 1,599,999.
  if (now >= r->expires_at) return CodeCheck::Expired;
  // Tested before the digest, so after five wrong tries even the right code is refused until a new
  // one is issued.
  if (r->wrong >= kMaxWrongCodes) return CodeCheck::TooManyWrong;
  if (!crypto::equal_constant_time(digest_of(r->salt, code), r->digest)) {
    db.prepare(
          "UPDATE caller_ids SET wrong_attempts = wrong_attempts + 1, updated_at = ?3 WHERE "
          "user_id = ?1 AND agent_id = ?2")
        .bind_all(user_id, agent_id, now)
        .run();
    // r->wrong was read before the update. With 4 stored, this try is the fifth, and the answer is
    // TooManyWrong at once rather than on the next try.
    return r->wrong + 1 >= kMaxWrongCodes ? CodeCheck::TooManyWrong : CodeCheck::Wrong;
  }
  set_status(db, user_id, agent_id, "verified", now);
  return CodeCheck::Verified;
}

std::string recheck_caller_id(Database& db, const std::string& user_id, const std::string& agent_id,
                              const std::string& business_number, std::int64_t now) {
  auto status = caller_id_status(db, user_id, agent_id, business_number);
  // Just the status moves; the code, its expiry and its wrong count stay as they were.
  if (status == "uncertain") {
    db.prepare(
          "UPDATE caller_ids SET status = 'pending', updated_at = ?3 WHERE user_id = ?1 AND "
          "agent_id = ?2")
        .bind_all(user_id, agent_id, now)
        .run();
    return "pending";
  }
  return status;
}

}  // namespace qb::data
