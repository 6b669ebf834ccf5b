#pragma once
// Limits on guessing and on mail, kept in memory and measured with the service's clock.
//
// `FailureThrottle` counts failed attempts per key (an account's address, a client address).
// The first `free_failures` cost nothing; each failure after that closes the key for a delay
// that doubles up to `longest_delay_ms`. A success clears the key; a key with no failure for
// `forget_after_ms` starts over.
//
// `SendLimit` allows at most `per_window` sends per key within a sliding `window_ms`.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qb::account {

class FailureThrottle {
 public:
  struct Policy {
    int free_failures = 5;
    std::int64_t first_delay_ms = 1000;
    std::int64_t longest_delay_ms = 15 * 60 * 1000;
    std::int64_t forget_after_ms = 60 * 60 * 1000;
  };
  explicit FailureThrottle(Policy policy) : policy_(policy) {}

  // Milliseconds until `key` may try again; 0 when it may now.
  std::int64_t wait_ms(const std::string& key, std::int64_t now);
  void failed(const std::string& key, std::int64_t now);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t last_failure = 0;
    std::int64_t closed_until = 0;
  };
  Policy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;

  void forget_old(std::int64_t now);
};

class SendLimit {
 public:
  SendLimit(int per_window, std::int64_t window_ms)
      : per_window_(per_window), window_ms_(window_ms) {}

  // Counts a send for `key` and answers true, or answers false when the key is at its limit.
  bool try_send(const std::string& key, std::int64_t now);

 private:
  int per_window_;
  std::int64_t window_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> sent_;
};

}  // namespace qb::account
