/*
 * Computes with POSIX paths as text and offers the results as bridge commands. Paths are split
 * into components or at their last slash; joining and resolving first build one long string and
 * leave the tidying to normalize_path. Only resolve_directory and resolve need the shell's
 * directories, and the other commands depend on their arguments alone. Functions that may find no
 * answer return a Result, which becomes a success or failure reply.
 */
#include "services/path.hpp"

#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty pieces from leading, doubled or trailing slashes are dropped, so "/a//b/" gives "a"
    // and "b". Whether the path was absolute is lost here, and callers must test that themselves.
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The last component after trailing separators are dropped, and what precedes it.
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // One slash is kept for the root, so "/" splits into two empty parts. Both "/a" and "a" give an
  // empty parent with the name "a"; path_dirname goes back to the whole path to tell them apart.
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize_path(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." cancels a real name but not an earlier ".." that was kept: "../a/../.." drops "a"
      // and ends as "../..". In an absolute path with nothing left to cancel it vanishes, so "/.."
      // is "/".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  // Reached when a relative path cancels out, such as "a/..", or when the input is empty.
  if (out.empty()) out = ".";
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // No slash goes before the first part, or a relative "a" would turn into "/a". An absolute
    // later part only doubles the slash, which normalizing removes: "/a" and "/b" give "/a/b".
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved(cwd);
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (path_is_absolute(part)) {
      // Discards all that came before, the working directory included: from "/home", the parts
      // "a", "/b" and "c" give "/b/c". With no absolute part, the result is absolute only if `cwd`
      // is.
      resolved = part;
    } else {
      resolved.append("/").append(part);
    }
  }
  return normalize_path(resolved);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
  auto [parent, name] = split_last(path);
  if (name.empty() || name == "/" || name == "." || name == "..") {
    return fail("path has no file name: " + std::string(path));
  }
  if (ext && !ext->empty()) {
    std::string suffix = ext->front() == '.' ? std::string(*ext) : "." + std::string(*ext);
    // The name must be longer than the suffix so that something remains: "page.html" with "html"
    // gives "page", but ".html" stays whole.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
    }
  }
  return std::string(name);
}

Result<std::string> path_dirname(std::string_view path) {
  auto [parent, name] = split_last(path);
  if (path.empty() || name.empty()) return fail("path has no parent: " + std::string(path));
  // No parent text means either a file directly below the root or a bare relative name.
  if (parent.empty()) return std::string(path_is_absolute(path) ? "/" : ".");
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent);
}

Result<std::string> path_extname(std::string_view path) {
  auto name = path_basename(path, std::nullopt);
  if (!name) return name;
  std::size_t dot = name->rfind('.');
  // A dot at the start marks a hidden file, not an extension, and a dot at the end has nothing
  // after it, so ".bashrc" and "a." both fail.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) {
    return fail("path has no extension: " + std::string(path));
  }
  return name->substr(dot + 1);
}

// Two handlers keep a reference to `dirs`, which must outlive them. `answer` is a local without
// captures, so the handlers that use it copy it.
void register_path(bridge::Router& router, const Dirs& dirs) {
  auto answer = [](Result<std::string> r) {
    return r ? Outcome::success(std::move(*r)) : Outcome::failure(r.error());
  };

  router.add("plugin:path|resolve_directory", [&dirs](const Call& call, Reply reply) {
    Args in(call);
    const auto number = in.unsigned_integer("directory");
    const auto path = in.optional_string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    auto base = resolve_base_directory(dirs, number);
    if (!base) return reply(Outcome::failure(base.error()));
    // Joined, not resolved, so an absolute `path` does not replace the base: "/x" under "/home/u"
    // gives "/home/u/x".
    reply(Outcome::success(join_paths({base->string(), path.value_or("")})));
  });
  router.add("plugin:path|resolve", [&dirs](const Call& call, Reply reply) {
    Args in(call);
    const auto paths = in.string_list("paths");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(Outcome::success(resolve_paths(paths, dirs.cwd.string())));
  });
  router.add("plugin:path|normalize", [](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(Outcome::success(normalize_path(path)));
  });
  router.add("plugin:path|join", [](const Call& call, Reply reply) {
    Args in(call);
    const auto paths = in.string_list("paths");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(Outcome::success(join_paths(paths)));
  });
  router.add("plugin:path|dirname", [answer](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(answer(path_dirname(path)));
  });
  router.add("plugin:path|extname", [answer](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(answer(path_extname(path)));
  });
  router.add("plugin:path|basename", [answer](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    const auto ext = in.optional_string("ext");
    if (!in) return reply(Outcome::failure(in.error()));
    // The view points into the local `ext`, which lives until path_basename has returned its own
    // string.
    reply(answer(path_basename(path, ext ? std::optional<std::string_view>(*ext) : std::nullopt)));
  });
  router.add("plugin:path|is_absolute", [](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    reply(Outcome::success(path_is_absolute(path)));
  });
}

}  // namespace qb::services
