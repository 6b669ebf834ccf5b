/*
 * Loads or creates the key once at construction, then seals and opens values with it; values
 * sealed under a lost key file cannot be opened again.
 */
#include "data/calendar_vault.hpp"

#include "util/secret_box.hpp"

namespace qb::data {

CalendarVault::CalendarVault(const std::filesystem::path& key_file)
    : key_(crypto::load_or_create_key(key_file, crypto::secretbox_key_bytes())) {}

std::string CalendarVault::seal(const std::string& plain) const {
  return crypto::secretbox_seal(plain, key_);
}

std::optional<std::string> CalendarVault::open(const std::string& sealed) const {
  return crypto::secretbox_open(sealed, key_);
}

}  // namespace qb::data
