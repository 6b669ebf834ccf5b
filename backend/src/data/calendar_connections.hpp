#pragma once
// An account's Google Calendar authorization and the consents still pending. The tokens are
// kept only sealed by the CalendarVault; a pending consent is kept by a digest of its state
// value and used once.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.hpp"

namespace qb::data {

struct CalendarConnection {
  std::string google_sub;
  std::string email;
  std::string sealed_tokens;
  std::int64_t connected_at = 0;
};

struct PendingCalendarConsent {
  std::string user_id;
  std::string code_verifier;
};

void save_calendar_consent(store::Database& db, const std::string& state,
                           const PendingCalendarConsent& consent, std::int64_t now,
                           std::int64_t lifetime_ms);

// The unexpired consent of that state, removed so it cannot be used again (expired ones are
// removed on the way).
std::optional<PendingCalendarConsent> take_calendar_consent(store::Database& db,
                                                            const std::string& state,
                                                            std::int64_t now);

// Replaces the account's connection (a reconnection may choose another Google account).
void store_calendar_connection(store::Database& db, const std::string& user_id,
                               const CalendarConnection& connection);

std::optional<CalendarConnection> calendar_connection(store::Database& db,
                                                      const std::string& user_id);

}  // namespace qb::data
