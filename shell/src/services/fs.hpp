#pragma once
// File operations of the interface, each limited to the file-system scope.
//
// Paths are absolute, or relative to `options.baseDir` (a BaseDirectory number); `file://`
// URLs are accepted. Bytes travel as JSON arrays of numbers, except for `write_file` and
// `write`, which also take a raw body:
//   write_file  body = the bytes; headers "path" (percent-encoded) and "options" (JSON text)
//   write       body = the bytes; header "rid"
// Results: exists -> bool; open, read_text_file_lines -> rid; read_dir -> [{name, isDirectory,
// isFile, isSymlink}]; read_file -> [bytes]; read_text_file -> string;
// read_text_file_lines_next -> [line or null, done]; write -> bytes written.

#include <filesystem>
#include <string>
#include <string_view>

#include "services/dirs.hpp"
#include "services/fs_scope.hpp"
#include "services/resources.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

struct FsContext {
  const Dirs& dirs;
  FsScope& scope;
  ResourceTable& resources;
};

void register_fs(bridge::Router& router, FsContext context);

}  // namespace qb::services
