/*
 * Wraps the POSIX calls for making directories, reading, writing and replacing files so that
 * failures come back as messages instead of exceptions. The atomic replacement builds on the other
 * helpers: it makes the directory, writes through `write_all` and turns errno into text.
 */
#include "services/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "services/unique_fd.hpp"

namespace qb::services {

// Reads errno at the moment of the call, so it has to come right after the failed call, before any
// cleanup can overwrite it.
std::string errno_message(std::string_view what) {
  std::string m(what);
  m.append(": ").append(std::strerror(errno));
  return m;
}

Result<void> create_directories(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    // A trailing slash yields an empty last component, as in "/a/b/".
    if (part.empty()) continue;
    current /= part;
    if (::mkdir(current.c_str(), mode) == 0) continue;
    // Creating first and checking afterwards tolerates another process making the same directory
    // meanwhile. `stat` follows links, so a symbolic link to a directory is accepted as existing.
    if (errno != EEXIST) return fail(errno_message("cannot create " + current.string()));
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail("not a directory: " + current.string());
    }
  }
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_message("write failed"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_all(int fd) {
  std::string out;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_message("read failed"));
    }
    if (n == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                   mode_t mode, mode_t dir_mode) {
  const std::filesystem::path dir = file.parent_path();
  if (auto made = create_directories(dir, dir_mode); !made) return made;

  // The temporary file must share the directory because rename cannot cross file systems.
  std::string temp = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return fail(errno_message("cannot create a temporary file in " + dir.string()));

  // The error argument is built before the body runs, so its message holds the errno of the failed
  // step and not that of `unlink`.
  auto discard = [&temp](Error e) -> Result<void> {
    ::unlink(temp.c_str());
    return e;
  };
  // `mkostemp` creates the file with mode 0600; `fchmod` sets the requested mode exactly,
  // unaffected by the umask.
  if (::fchmod(fd.get(), mode) != 0) return discard(fail(errno_message("chmod failed")));
  if (auto w = write_all(fd.get(), bytes); !w) return discard(fail(w.error()));
  if (::fsync(fd.get()) != 0) return discard(fail(errno_message("fsync failed")));
  if (!fd.close()) return discard(fail(errno_message("close failed")));
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    return discard(fail(errno_message("cannot replace " + file.string())));
  }
  // Make the rename itself durable.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure here is ignored, since the new content is already in place.
  if (dir_fd) ::fsync(dir_fd.get());
  return {};
}

}  // namespace qb::services
