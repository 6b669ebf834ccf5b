#include "data/porting_keys.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <stdexcept>

#include "util/crypto.hpp"

namespace qb::data {

namespace {

constexpr std::size_t kMasterBytes = crypto_kdf_KEYBYTES;
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "qbport01";

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) throw std::runtime_error("could not read the porting key");
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The master key: read, or made and written with O_EXCL so that two starts never make two.
std::string load_or_create(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    auto fresh = crypto::random_bytes(kMasterBytes);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      bool ok = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
      ok = ::fsync(fd) == 0 && ok;
      ::close(fd);
      if (!ok) throw std::runtime_error("could not write the porting key");
      return fresh;
    }
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("could not open the porting key");
  }
  auto key = read_all(fd);
  ::close(fd);
  if (key.size() != kMasterBytes) throw std::runtime_error("the porting key file is damaged");
  return key;
}

std::string derive(const std::string& master, std::uint64_t id, std::size_t bytes) {
  std::string out(bytes, '\0');
  crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(out.data()), bytes, id, kContext,
                             reinterpret_cast<const unsigned char*>(master.data()));
  return out;
}

const unsigned char* u(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

PortingKeys::PortingKeys(std::filesystem::path key_file) : file_(std::move(key_file)) {}

const PortingKeys::Keys& PortingKeys::keys() {
  std::lock_guard lock(mutex_);
  if (!keys_) {
    auto master = load_or_create(file_);
    keys_ =
        Keys{derive(master, 1, crypto_secretbox_KEYBYTES), derive(master, 2, crypto_auth_KEYBYTES)};
    sodium_memzero(master.data(), master.size());
  }
  return *keys_;
}

std::string PortingKeys::seal(std::string_view plaintext) {
  const auto& k = keys();
  auto nonce = crypto::random_bytes(crypto_secretbox_NONCEBYTES);
  std::string out = nonce;
  out.resize(nonce.size() + crypto_secretbox_MACBYTES + plaintext.size());
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(out.data() + nonce.size()), u(plaintext),
                        plaintext.size(), u(nonce), u(k.box));
  return out;
}

std::optional<std::string> PortingKeys::open(std::string_view sealed) {
  const auto& k = keys();
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  auto nonce = sealed.substr(0, crypto_secretbox_NONCEBYTES);
  auto box = sealed.substr(crypto_secretbox_NONCEBYTES);
  std::string out(box.size() - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), u(box), box.size(),
                                 u(nonce), u(k.box)) != 0) {
    return std::nullopt;
  }
  return out;
}

std::string PortingKeys::sign(std::string_view message) {
  const auto& k = keys();
  std::string tag(crypto_auth_BYTES, '\0');
  crypto_auth(reinterpret_cast<unsigned char*>(tag.data()), u(message), message.size(), u(k.auth));
  return crypto::base64url_encode(tag);
}

bool PortingKeys::verify(std::string_view message, std::string_view signature) {
  auto tag = crypto::base64url_decode(signature);
  if (!tag || tag->size() != crypto_auth_BYTES) return false;
  const auto& k = keys();
  return crypto_auth_verify(u(*tag), u(message), message.size(), u(k.auth)) == 0;
}

}  // namespace qb::data
