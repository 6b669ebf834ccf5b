#pragma once
// Path arithmetic for the interface. Pure string work on POSIX paths: nothing here touches the
// disk or follows links.
//
//   normalize   "/a//b/./c/../d/" -> "/a/b/d"; "" -> "."; a trailing separator is dropped;
//               ".." at the root is dropped, leading ".." of a relative path is kept
//   join        the parts joined with "/" then normalized (an absolute part does not restart)
//   resolve     from the working directory, each absolute part restarts; then normalized
//   basename    last component; `ext` ("html" or ".html") is removed when the name ends with it
//   dirname     everything before the last component ("a" -> ".")
//   extname     the extension without its dot ("a/b.tar.gz" -> "gz")
// basename, dirname and extname fail when there is no such part (the root, ".bashrc", ...).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "services/dirs.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd);
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext);
Result<std::string> path_dirname(std::string_view path);
Result<std::string> path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

void register_path(bridge::Router& router, const Dirs& dirs);

}  // namespace qb::services
