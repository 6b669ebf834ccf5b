#pragma once
// Secrets at rest: a random key kept in one file of the data directory (mode 0600), and
// libsodium's secretbox (XSalsa20-Poly1305) under it. A sealed value is the 24-byte nonce
// followed by the ciphertext.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb::crypto {

// The key in `file`: read, or made with `bytes` random bytes and written with O_EXCL, so that two
// starts never make two. Throws when the file cannot be written or holds a key of another size.
std::string load_or_create_key(const std::filesystem::path& file, std::size_t bytes);

std::size_t secretbox_key_bytes();
std::string secretbox_seal(std::string_view plaintext, std::string_view key);
// Nothing when the value was not sealed under `key` or was altered.
std::optional<std::string> secretbox_open(std::string_view sealed, std::string_view key);

}  // namespace qb::crypto
