#pragma once
// The directories the services work in: the application's own ones, which make up the
// file-system scope and hold the store, and the user's base directories. The real values come
// from the XDG environment; tests pass a layout under a temporary folder.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "result.hpp"

namespace qb::services {

struct Dirs {
  // The application's own directories, named by the application identifier.
  std::filesystem::path config;      // config_home/<id>
  std::filesystem::path data;        // data_home/<id>  (the store file lives here)
  std::filesystem::path local_data;  // data_home/<id>  (same as data on this platform)
  std::filesystem::path cache;       // cache_home/<id>
  std::filesystem::path log;         // state_home/<id>/logs

  std::filesystem::path home;
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, ~/.config
  std::filesystem::path data_home;    // $XDG_DATA_HOME, ~/.local/share
  std::filesystem::path cache_home;   // $XDG_CACHE_HOME, ~/.cache
  std::filesystem::path state_home;   // $XDG_STATE_HOME, ~/.local/state
  std::filesystem::path runtime;      // $XDG_RUNTIME_DIR; empty when unset
  std::filesystem::path temp;
  // xdg-user-dirs; each may be empty when the user has none.
  std::filesystem::path audio;
  std::filesystem::path desktop;
  std::filesystem::path document;
  std::filesystem::path download;
  std::filesystem::path picture;
  std::filesystem::path public_share;
  std::filesystem::path templates;
  std::filesystem::path video;
  std::filesystem::path executable;  // ~/.local/bin
  std::filesystem::path resource;    // folder of the running executable
  std::filesystem::path cwd;         // what relative paths resolve against

  static Dirs from_environment(std::string_view app_id);
  // Everything under one folder, laid out like a home directory: tests and tools.
  static Dirs under(const std::filesystem::path& root, std::string_view app_id);
};

// Fills what `dirs` leaves empty: base directories from the environment, then the
// application's directories from the base ones. Given fields are kept as they are.
Dirs complete_dirs(Dirs dirs, std::string_view app_id);

// Numbers of the base directories as the interface names them in `baseDir` and
// `resolve_directory`. They are part of the bridge contract: never renumber.
enum class BaseDirectory : std::uint8_t {
  audio = 1,
  cache = 2,
  config = 3,
  data = 4,
  local_data = 5,
  document = 6,
  download = 7,
  picture = 8,
  public_share = 9,
  video = 10,
  resource = 11,
  temp = 12,
  app_config = 13,
  app_data = 14,
  app_local_data = 15,
  app_cache = 16,
  app_log = 17,
  desktop = 18,
  executable = 19,
  font = 20,
  home = 21,
  runtime = 22,
  templates = 23,
};

// The folder a base-directory number stands for. Unknown numbers and folders the user does
// not have (no Music folder, no runtime dir) are errors.
Result<std::filesystem::path> resolve_base_directory(const Dirs& dirs, std::uint64_t number);

}  // namespace qb::services
