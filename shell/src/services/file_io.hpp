#pragma once
// File helpers on POSIX calls, reporting failures as values.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace qb::services {

// Creates every missing directory of `dir` with `mode`; existing ones are left as they are.
Result<void> create_directories(const std::filesystem::path& dir, mode_t mode);

// Replaces `file` with `bytes` so that a reader sees the old or the new content, never a
// mixture: a temporary file in the same directory is written, synced and renamed over it.
// The file gets `mode`; the directory is created with `dir_mode` when missing.
Result<void> write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                                   mode_t mode, mode_t dir_mode);

// The whole content of an open descriptor, from its current offset.
Result<std::string> read_all(int fd);

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
Result<void> write_all(int fd, std::string_view bytes);

// "<what>: <strerror(errno)>"
std::string errno_message(std::string_view what);

}  // namespace qb::services
