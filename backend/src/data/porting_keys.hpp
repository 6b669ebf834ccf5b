#pragma once
// The key that protects porting passcodes and signs document links. It lives in one file of the
// data directory (mode 0600), made with random bytes the first time it is needed; passcodes are
// sealed with libsodium's secretbox under a key derived from it, links are signed under another.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qb::data {

class PortingKeys {
 public:
  explicit PortingKeys(std::filesystem::path key_file);

  // nonce || ciphertext of `plaintext`.
  std::string seal(std::string_view plaintext);
  // The plaintext of a sealed value, or nothing when it was not sealed under this key.
  std::optional<std::string> open(std::string_view sealed);

  // A MAC of `message`, base64url.
  std::string sign(std::string_view message);
  bool verify(std::string_view message, std::string_view signature);

 private:
  struct Keys {
    std::string box;   // secretbox key
    std::string auth;  // crypto_auth key
  };
  const Keys& keys();

  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<Keys> keys_;
};

}  // namespace qb::data
