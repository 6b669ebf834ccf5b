#include "data/calendar_vault.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util/crypto.hpp"

namespace qb::data {

namespace fs = std::filesystem;

namespace {

std::string read_key(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file only if it does not exist yet, readable by the owner alone.
void write_key(const fs::path& file, const std::string& key) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;  // another start wrote it first; it is read again below
  auto written = ::write(fd, key.data(), key.size());
  ::fsync(fd);
  ::close(fd);
  if (written != static_cast<ssize_t>(key.size())) {
    fs::remove(file);
    throw std::runtime_error("the calendar token key could not be written");
  }
}

}  // namespace

CalendarVault::CalendarVault(const fs::path& key_file) {
  crypto::init();
  if (!fs::exists(key_file)) write_key(key_file, crypto::random_bytes(crypto_secretbox_KEYBYTES));
  key_ = read_key(key_file);
  if (key_.size() != crypto_secretbox_KEYBYTES) {
    throw std::runtime_error("the calendar token key file " + key_file.string() + " is damaged");
  }
  fs::permissions(key_file, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
}

std::string CalendarVault::seal(const std::string& plain) const {
  std::string out = crypto::random_bytes(crypto_secretbox_NONCEBYTES);
  out.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), bytes,
                        reinterpret_cast<const unsigned char*>(key_.data()));
  return out;
}

std::optional<std::string> CalendarVault::open(const std::string& sealed) const {
  constexpr auto overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (sealed.size() < overhead) return std::nullopt;
  std::string plain(sealed.size() - overhead, '\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 bytes + crypto_secretbox_NONCEBYTES,
                                 sealed.size() - crypto_secretbox_NONCEBYTES, bytes,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace qb::data
