/*
 * Keeps unspent tickets in a map under one mutex. issue clears out the expired ones and adds a new
 * one; redeem takes its entry out before judging its age, so two threads with the same ticket
 * can't both get the grant.
 */
#include "voice/listen_tickets.hpp"

#include <algorithm>

#include "util/crypto.hpp"

namespace qb::voice {

std::string ListenTickets::issue(const std::string& user_id, const std::string& agent_id) {
  auto ticket = crypto::random_token(24);
  auto now = clock_.now_ms();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  // Expired tickets are already gone here, so a live one is dropped only when 4096 live ones wait.
  if (pending_.size() >= kMaxPending) {
    auto oldest = std::min_element(pending_.begin(), pending_.end(), [](auto& a, auto& b) {
      return a.second.issued < b.second.issued;
    });
    pending_.erase(oldest);
  }
  pending_[ticket] = {{user_id, agent_id}, now};
  return ticket;
}

std::optional<ListenGrant> ListenTickets::redeem(const std::string& ticket) {
  auto now = clock_.now_ms();
  std::lock_guard lock(mutex_);
  auto it = pending_.find(ticket);
  if (it == pending_.end()) return std::nullopt;
  auto pending = std::move(it->second);
  pending_.erase(it);  // spent whatever happens next
  // An age of exactly 30000 ms still passes.
  if (now - pending.issued > kLifetimeMs) return std::nullopt;
  return pending.grant;
}

void ListenTickets::drop_expired(std::int64_t now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second.issued > kLifetimeMs)
      it = pending_.erase(it);
    else
      ++it;
  }
}

}  // namespace qb::voice
