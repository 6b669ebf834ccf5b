#pragma once
// Whether an agent's business number is verified as its caller ID, and the one-time code that
// proves it. A code is kept only as a salted digest, expires after ten minutes and takes at most
// five wrong tries; at most five codes go out per agent within an hour. Everything here runs
// inside a Store transaction.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::data {

inline constexpr std::int64_t kCodeLifetimeMs = 10 * 60 * 1000;
inline constexpr int kMaxWrongCodes = 5;
inline constexpr int kMaxCodesPerHour = 5;

// "unverified", "pending", "uncertain" or "verified" for the agent's saved business number
// (a record for another number reads as unverified).
std::string caller_id_status(store::Database& db, const std::string& user_id,
                             const std::string& agent_id, const std::string& business_number);

enum class CodeIssue { Issued, AlreadyVerified, TooMany };

// Records a new code for the number (its digest only): the status becomes "pending", or
// "uncertain" when the carrier did not confirm the delivery.
CodeIssue issue_code(store::Database& db, const std::string& user_id, const std::string& agent_id,
                     const std::string& business_number, const std::string& method,
                     const std::string& code, bool confirmed, std::int64_t now);

enum class CodeCheck { Verified, NoCode, Expired, Wrong, TooManyWrong };

// Checks a typed code. A wrong one counts against the code (and is kept counted).
CodeCheck confirm_code(store::Database& db, const std::string& user_id, const std::string& agent_id,
                       const std::string& business_number, const std::string& code,
                       std::int64_t now);

// Looks at the number again: an unconfirmed delivery is confirmed now ("uncertain" becomes
// "pending"). Answers the status.
std::string recheck_caller_id(store::Database& db, const std::string& user_id,
                              const std::string& agent_id, const std::string& business_number,
                              std::int64_t now);

}  // namespace qb::data
