#pragma once
// Sealing of the calendar connector's OAuth tokens: libsodium secretbox (XSalsa20-Poly1305)
// with one random key kept in the data directory (mode 0600), so the database never holds a
// token in the clear. A sealed value is the 24-byte nonce followed by the ciphertext.

#include <filesystem>
#include <optional>
#include <string>

namespace qb::data {

class CalendarVault {
 public:
  // Reads the key file, or creates it with a new random key.
  explicit CalendarVault(const std::filesystem::path& key_file);

  std::string seal(const std::string& plain) const;
  // Nothing when the value was not sealed with this key or was altered.
  std::optional<std::string> open(const std::string& sealed) const;

 private:
  std::string key_;
};

}  // namespace qb::data
