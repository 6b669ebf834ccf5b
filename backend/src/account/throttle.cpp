/*
 * Keeps two in-memory limits per key: a growing delay after repeated failures, and a cap on sends
 * within a sliding window. Callers pass the time in, and ask wait_ms before an attempt because
 * failed only records. Each public method holds its object's mutex throughout.
 */
#include "account/throttle.hpp"

#include <algorithm>

namespace qb::account {

namespace {
// Old entries are swept once the table holds this many, so a stream of made-up keys cannot grow
// it without end.
constexpr std::size_t kSweepAt = 10000;
}  // namespace

// Takes no lock itself; failed calls it with the mutex held, before taking a reference into the
// map.
void FailureThrottle::forget_old(std::int64_t now) {
  if (entries_.size() < kSweepAt) return;
  std::erase_if(entries_, [&](const auto& e) {
    return now - e.second.last_failure >= policy_.forget_after_ms && now >= e.second.closed_until;
  });
}

std::int64_t FailureThrottle::wait_ms(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  return std::max<std::int64_t>(0, it->second.closed_until - now);
}

void FailureThrottle::failed(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  auto& e = entries_[key];
  if (e.failures > 0 && now - e.last_failure >= policy_.forget_after_ms) e = Entry{};
  ++e.failures;
  e.last_failure = now;
  int over = e.failures - policy_.free_failures;
  if (over <= 0) return;
  std::int64_t delay = policy_.first_delay_ms;
  // With the default policy, failure 6 waits 1000 ms, failure 7 waits 2000, and failure 16 reaches
  // the 900000 cap.
  for (int i = 1; i < over && delay < policy_.longest_delay_ms; ++i) delay *= 2;
  e.closed_until = now + std::min(delay, policy_.longest_delay_ms);
}

void FailureThrottle::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

bool SendLimit::try_send(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (sent_.size() >= kSweepAt) {
    std::erase_if(sent_, [&](const auto& e) {
      return e.second.empty() || now - e.second.back() >= window_ms_;
    });
  }
  auto& times = sent_[key];
  while (!times.empty() && now - times.front() >= window_ms_) times.pop_front();
  // A refused send is not recorded, so retrying does not prolong the wait.
  if (static_cast<int>(times.size()) >= per_window_) return false;
  times.push_back(now);
  return true;
}

}  // namespace qb::account
