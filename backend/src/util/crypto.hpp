#pragma once
// Small wrappers over libsodium: random tokens, digests, base64url and constant-time compare.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qb::crypto {

// Must run once before any other function here (it is idempotent).
void init();

// `bytes` random bytes, base64url-encoded without padding (32 bytes give 43 characters).
std::string random_token(std::size_t bytes = 32);

std::string random_bytes(std::size_t bytes);

// Raw 32-byte SHA-256 digest.
std::string sha256(std::string_view data);

std::string base64url_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64_encode(std::string_view data);
std::string hex_encode(std::string_view data);

bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace qb::crypto
