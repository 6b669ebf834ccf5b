/*
 * Hashes and checks passwords with libsodium; the constructor fixes the cost and prepares the
 * decoy hash that waste_time verifies against.
 */
#include "account/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

namespace qb::account {

PasswordHasher::PasswordHasher(HashCost cost)
    : opslimit_(cost == HashCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE
                                              : crypto_pwhash_OPSLIMIT_MIN),
      memlimit_(cost == HashCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE
                                              : crypto_pwhash_MEMLIMIT_MIN) {
  // Must come after both limits are set, so that checking the decoy costs as much as checking a
  // hash made by this object.
  decoy_ = hash("decoy password that no account has");
}

std::string PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  // Each call draws a new salt, so equal passwords give different strings; compare with verify,
  // not with ==.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), opslimit_, memlimit_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool PasswordHasher::verify(const std::string& hash, std::string_view password) const {
  // Salt and cost are read from the hash itself, so hashes made at another cost still verify.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::waste_time(std::string_view password) const { (void)verify(decoy_, password); }

}  // namespace qb::account
