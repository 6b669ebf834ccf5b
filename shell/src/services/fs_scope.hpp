#pragma once
// Which paths the file operations may touch: the application's own directories (each with
// everything below it) and what the user picked in a dialog during this run. Every check works
// on the canonical path, so neither `..` nor a symbolic link can lead out of the scope.

#include <filesystem>
#include <vector>

#include "result.hpp"

namespace qb::services {

// The path `requested` really names. It must be absolute and free of `..` and NUL; `.` and
// repeated separators are dropped and every symbolic link of the existing part is resolved.
// Components that do not exist yet are appended as given. A dangling or looping link, or a
// path that runs through a file, is an error.
Result<std::filesystem::path> canonical_target(const std::filesystem::path& requested);

// True when `path` is `root` or lies below it (component-wise, not by string prefix).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

class FsScope {
 public:
  // Directories allowed with everything below them. They need not exist yet.
  explicit FsScope(std::vector<std::filesystem::path> roots);

  // A file the user picked: that path only.
  void allow_file(const std::filesystem::path& path);
  // A folder the user picked: itself and its entries, or everything below it.
  void allow_directory(const std::filesystem::path& path, bool recursive);

  // The canonical path to operate on, or the refusal.
  Result<std::filesystem::path> check(const std::filesystem::path& requested) const;

 private:
  enum class Reach { exact, children, subtree };
  struct Entry {
    std::filesystem::path path;  // canonical when added, except the roots (resolved per check)
    Reach reach;
    bool resolve_each_time;
  };
  void add(const std::filesystem::path& path, Reach reach);
  static bool covers(const std::filesystem::path& canonical_entry, Reach reach,
                     const std::filesystem::path& target);

  std::vector<Entry> entries_;
};

}  // namespace qb::services
