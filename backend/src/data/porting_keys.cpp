/*
 * Derives two independent libsodium keys from one master key file, one for sealing text and one
 * for signing messages. The four public operations get their key through keys(), which loads or
 * creates the file on first use and then keeps the derived pair in memory.
 */
#include "data/porting_keys.hpp"

#include <sodium.h>

#include "util/crypto.hpp"
#include "util/secret_box.hpp"

namespace qb::data {

namespace {

constexpr std::size_t kMasterBytes = crypto_kdf_KEYBYTES;
// A libsodium context has a fixed length; the extra element holds the terminator. Changing the
// context, or the ids 1 and 2 in keys(), gives different keys, so values sealed earlier no longer
// open and earlier signatures no longer verify.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "qbport01";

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
  // Runs under the lock, so simultaneous first callers derive the pair once. keys_ is not assigned
  // again afterwards, which keeps the returned reference valid after the lock is released.
  if (!keys_) {
    auto master = crypto::load_or_create_key(file_, kMasterBytes);
    keys_ =
        Keys{derive(master, 1, crypto_secretbox_KEYBYTES), derive(master, 2, crypto_auth_KEYBYTES)};
    sodium_memzero(master.data(), master.size());
  }
  return *keys_;
}

std::string PortingKeys::seal(std::string_view plaintext) {
  return crypto::secretbox_seal(plaintext, keys().box);
}

std::optional<std::string> PortingKeys::open(std::string_view sealed) {
  return crypto::secretbox_open(sealed, keys().box);
}

std::string PortingKeys::sign(std::string_view message) {
  const auto& k = keys();
  std::string tag(crypto_auth_BYTES, '\0');
  crypto_auth(reinterpret_cast<unsigned char*>(tag.data()), u(message), message.size(), u(k.auth));
  return crypto::base64url_encode(tag);
}

bool PortingKeys::verify(std::string_view message, std::string_view signature) {
  auto tag = crypto::base64url_decode(signature);
  // crypto_auth_verify reads exactly crypto_auth_BYTES from the tag, so a signature of another
  // length must be turned away first.
  if (!tag || tag->size() != crypto_auth_BYTES) return false;
  const auto& k = keys();
  return crypto_auth_verify(u(*tag), u(message), message.size(), u(k.auth)) == 0;
}

}  // namespace qb::data
