#pragma once
// Tickets of the speech-recognition socket (/api/call-listen?ticket=...). A browser cannot set
// headers on a WebSocket, so a signed-in request (the call's connect action) issues a ticket
// first: it is random, bound to the account and agent that asked for it, valid for 30 s on the
// service's clock, and opens one socket only.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/clock.hpp"

namespace qb::voice {

struct ListenGrant {
  std::string user_id;
  std::string agent_id;
};

class ListenTickets {
 public:
  static constexpr std::int64_t kLifetimeMs = 30 * 1000;
  // At most this many tickets wait at once; issuing more drops the oldest.
  static constexpr std::size_t kMaxPending = 4096;

  explicit ListenTickets(const Clock& clock) : clock_(clock) {}
  ListenTickets(const ListenTickets&) = delete;
  ListenTickets& operator=(const ListenTickets&) = delete;

  // A new ticket for `user_id` talking to `agent_id`. Thread-safe.
  std::string issue(const std::string& user_id, const std::string& agent_id);

  // Spends `ticket`: the grant once, none when it is unknown, spent or expired. Thread-safe.
  std::optional<ListenGrant> redeem(const std::string& ticket);

 private:
  struct Pending {
    ListenGrant grant;
    std::int64_t issued = 0;
  };
  void drop_expired(std::int64_t now);

  const Clock& clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Pending> pending_;
};

}  // namespace qb::voice
