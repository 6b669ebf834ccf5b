/*
 * Keeps a random key in a file and uses a key of that kind to encrypt and authenticate values.
 * Loading starts libsodium itself, then reads the file or creates it. Sealing puts everything but
 * the key into one string, so opening needs just that string and the same key. A wrong key size
 * throws when sealing but answers nothing when opening.
 */
#include "util/secret_box.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <stdexcept>

#include "util/crypto.hpp"

namespace qb::crypto {

namespace {

std::string read_all(int fd, const std::filesystem::path& file) {
  std::string out;
  char buf[256];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) throw std::runtime_error("could not read the key file " + file.string());
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

const unsigned char* u(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string load_or_create_key(const std::filesystem::path& file, std::size_t bytes) {
  init();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    auto fresh = random_bytes(bytes);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool ok = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
      // fsync runs even after a short write, and its failure counts too: a key handed out but lost
      // from the disk would leave values sealed under it unreadable.
      ok = ::fsync(fd) == 0 && ok;
      ::close(fd);
      if (!ok) {
        // A partial file left behind would be read by the next start and fail the size check
        // below.
        std::filesystem::remove(file);
        throw std::runtime_error("could not write the key file " + file.string());
      }
      return fresh;
    }
    // Another start made it first.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("could not open the key file " + file.string());
  }
  auto key = read_all(fd, file);
  ::close(fd);
  if (key.size() != bytes)
    throw std::runtime_error("the key file " + file.string() + " is damaged");
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace);
  return key;
}

std::size_t secretbox_key_bytes() { return crypto_secretbox_KEYBYTES; }

std::string secretbox_seal(std::string_view plaintext, std::string_view key) {
  if (key.size() != crypto_secretbox_KEYBYTES)
    throw std::logic_error("a secretbox key of 32 bytes");
  // Each call draws a new nonce, because repeating one under the same key breaks secretbox's
  // secrecy. The pointer is taken after the resize, which may move the buffer. Five bytes of
  // plaintext give 24 + 16 + 5 = 45.
  auto out = random_bytes(crypto_secretbox_NONCEBYTES);
  out.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plaintext.size());
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, u(plaintext), plaintext.size(), bytes,
                        u(key));
  return out;
}

std::optional<std::string> secretbox_open(std::string_view sealed, std::string_view key) {
  constexpr auto overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // The size check also keeps the subtraction below from wrapping: 45 sealed bytes leave 5, while
  // 39 are refused.
  if (key.size() != crypto_secretbox_KEYBYTES || sealed.size() < overhead) return std::nullopt;
  std::string plain(sealed.size() - overhead, '\0');
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(plain.data()), u(sealed) + crypto_secretbox_NONCEBYTES,
          sealed.size() - crypto_secretbox_NONCEBYTES, u(sealed), u(key)) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace qb::crypto
