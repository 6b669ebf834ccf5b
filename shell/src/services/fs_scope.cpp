/*
 * Decides whether a requested path lies within what the interface may touch. A request is first
 * brought to canonical form, with symbolic links resolved, and then compared component by
 * component with the stored entries. Entries come from the fixed roots given at construction,
 * which are resolved anew at each check, and from later grants, which are resolved once when
 * added. With no matching entry the answer is a refusal.
 */
#include "services/fs_scope.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace qb::services {
namespace {

// `realpath` allocates its result with malloc, so it must be released with free.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::string quoted(const std::filesystem::path& p) { return p.string(); }

}  // namespace

Result<std::filesystem::path> canonical_target(const std::filesystem::path& requested) {
  const std::string& raw = requested.native();
  // System calls stop at the first NUL, so they would inspect a shorter path than the one compared
  // here.
  if (raw.find('\0') != std::string::npos) return fail("path contains a NUL character");
  if (!requested.is_absolute()) return fail("path must be absolute: " + quoted(requested));

  std::vector<std::filesystem::path> parts;
  for (const auto& part : requested.relative_path()) {
    // After a symbolic link, ".." means something different on disk than in the text, so it is
    // refused instead of being folded away.
    if (part == "..") return fail("path must not contain '..': " + quoted(requested));
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }

  std::filesystem::path current = "/";
  bool missing = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::filesystem::path next = current / parts[i];
    // Nothing can exist below a missing component, so the rest is appended unexamined. This lets a
    // file that is yet to be created be checked.
    if (missing) {
      current = std::move(next);
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        return fail("cannot inspect " + quoted(requested) + ": " + std::strerror(errno));
      }
      missing = true;
      current = std::move(next);
      continue;
    }
    // A dangling link fails in `realpath` and so refuses the request. A link in the middle of the
    // path must lead to a directory.
    if (S_ISLNK(st.st_mode)) {
      std::unique_ptr<char, FreeDeleter> resolved(::realpath(next.c_str(), nullptr));
      if (!resolved) {
        return fail("cannot resolve the symbolic link in " + quoted(requested) + ": " +
                    std::strerror(errno));
      }
      current = resolved.get();
      if (i + 1 < parts.size()) {
        struct stat target {};
        if (::stat(current.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
          return fail("not a directory in " + quoted(requested));
        }
      }
      continue;
    }
    if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) {
      return fail("not a directory in " + quoted(requested));
    }
    current = std::move(next);
  }
  return current;
}

// Comparing components and not characters keeps "/database" out of "/data"; the root itself counts
// as within.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator on the root shows up as one empty component.
  return r == root.end() || (std::next(r) == root.end() && r->empty());
}

FsScope::FsScope(std::vector<std::filesystem::path> roots) {
  for (auto& root : roots) {
    if (root.empty()) continue;
    entries_.push_back({std::move(root), Reach::subtree, true});
  }
}

void FsScope::add(const std::filesystem::path& path, Reach reach) {
  auto canonical = canonical_target(path);
  // A path that cannot be made canonical adds no entry, and the caller is not told.
  if (!canonical) return;
  entries_.push_back({std::move(*canonical), reach, false});
}

void FsScope::allow_file(const std::filesystem::path& path) { add(path, Reach::exact); }

void FsScope::allow_directory(const std::filesystem::path& path, bool recursive) {
  add(path, recursive ? Reach::subtree : Reach::children);
}

bool FsScope::covers(const std::filesystem::path& entry, Reach reach,
                     const std::filesystem::path& target) {
  switch (reach) {
    case Reach::exact:
      return target == entry;
    // For "/d" this covers "/d" and "/d/a" but not "/d/a/b".
    case Reach::children:
      return target == entry || target.parent_path() == entry;
    case Reach::subtree:
      return is_within(target, entry);
  }
  return false;
}

Result<std::filesystem::path> FsScope::check(const std::filesystem::path& requested) const {
  auto target = canonical_target(requested);
  if (!target) return target;
  for (const Entry& entry : entries_) {
    if (entry.resolve_each_time) {
      // The application's directories may be created, or be symbolic links, at any time.
      auto root = canonical_target(entry.path);
      // A root that cannot be resolved now is skipped, and the remaining entries still get their
      // turn. The canonical target is returned, not the requested path.
      if (root && covers(*root, entry.reach, *target)) return target;
    } else if (covers(entry.path, entry.reach, *target)) {
      return target;
    }
  }
  return fail("path not allowed: " + quoted(requested));
}

}  // namespace qb::services
