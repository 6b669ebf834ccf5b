#pragma once
// Argon2id password hashes in libsodium's self-describing string format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::account {

enum class HashCost {
  Interactive,  // the service's setting
  Minimal,      // tests and --dev --fast-password-hashing only: fast, not for real passwords
};

class PasswordHasher {
 public:
  explicit PasswordHasher(HashCost cost = HashCost::Interactive);
  std::string hash(std::string_view password) const;
  bool verify(const std::string& hash, std::string_view password) const;
  // Spends the time of one verification, for answers about unknown accounts.
  void waste_time(std::string_view password) const;

 private:
  unsigned long long opslimit_;
  std::size_t memlimit_;
  std::string decoy_;
};

}  // namespace qb::account
