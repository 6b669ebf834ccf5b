/*
 * Builds the table of directories the services use and maps base-directory numbers onto it. The
 * real table starts from the fields that are given, fills the empty ones from GLib, the
 * environment and the running process, and derives the application's own folders last. The layout
 * under a single root sets the base fields directly and shares just that last derivation. Apart
 * from the working directory, a folder that cannot be determined stays an empty path, which a
 * lookup reports as an error.
 */
#include "services/dirs.hpp"

#include <glib.h>

#include <string>
#include <system_error>

namespace qb::services {
namespace {

// GLib gives null for a directory or variable that is not set, and a path must not be built from a
// null pointer.
std::filesystem::path from_c(const char* s) { return s == nullptr ? std::filesystem::path() : s; }

std::filesystem::path special(GUserDirectory which) {
  return from_c(g_get_user_special_dir(which));
}

// Fields that are already set win, so a caller can override single directories and leave the rest
// to the environment.
void fill(std::filesystem::path& field, const std::filesystem::path& value) {
  if (field.empty()) field = value;
}

// The application's directories from the base ones, where not given.
void fill_app_dirs(Dirs& d, std::string_view app_id) {
  const std::string id(app_id);
  // The guards keep an unknown base from turning into a relative path: an empty path joined with
  // "app" would be just "app".
  if (!d.config_home.empty()) fill(d.config, d.config_home / id);
  if (!d.data_home.empty()) {
    fill(d.data, d.data_home / id);
    fill(d.local_data, d.data_home / id);
  }
  if (!d.cache_home.empty()) fill(d.cache, d.cache_home / id);
  if (!d.state_home.empty()) fill(d.log, d.state_home / id / "logs");
}

}  // namespace

Dirs complete_dirs(Dirs d, std::string_view app_id) {
  fill(d.home, from_c(g_get_home_dir()));
  fill(d.config_home, from_c(g_get_user_config_dir()));
  fill(d.data_home, from_c(g_get_user_data_dir()));
  fill(d.cache_home, from_c(g_get_user_cache_dir()));
  fill(d.state_home, from_c(g_get_user_state_dir()));
  // GLib falls back to the cache dir when XDG_RUNTIME_DIR is unset; only a real one counts.
  fill(d.runtime, from_c(g_getenv("XDG_RUNTIME_DIR")));
  fill(d.temp, from_c(g_get_tmp_dir()));
  fill(d.audio, special(G_USER_DIRECTORY_MUSIC));
  fill(d.desktop, special(G_USER_DIRECTORY_DESKTOP));
  fill(d.document, special(G_USER_DIRECTORY_DOCUMENTS));
  fill(d.download, special(G_USER_DIRECTORY_DOWNLOAD));
  fill(d.picture, special(G_USER_DIRECTORY_PICTURES));
  fill(d.public_share, special(G_USER_DIRECTORY_PUBLIC_SHARE));
  fill(d.templates, special(G_USER_DIRECTORY_TEMPLATES));
  fill(d.video, special(G_USER_DIRECTORY_VIDEOS));
  // Needs `home`, which is why that is filled first.
  if (!d.home.empty()) fill(d.executable, d.home / ".local" / "bin");
  std::error_code ec;
  if (d.resource.empty()) {
    // On Linux this link names the running executable; if it cannot be read, `resource` stays
    // empty.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) d.resource = exe.parent_path();
  }
  if (d.cwd.empty()) {
    d.cwd = std::filesystem::current_path(ec);
    // Relative paths need a base, so the root folder stands in when the working directory cannot
    // be read.
    if (ec) d.cwd = "/";
  }
  fill_app_dirs(d, app_id);
  return d;
}

Dirs Dirs::from_environment(std::string_view app_id) { return complete_dirs(Dirs{}, app_id); }

// Nothing is read from the environment or created on disk; the folders are only named.
Dirs Dirs::under(const std::filesystem::path& root, std::string_view app_id) {
  Dirs d;
  d.home = root;
  d.config_home = root / ".config";
  d.data_home = root / ".local" / "share";
  d.cache_home = root / ".cache";
  d.state_home = root / ".local" / "state";
  d.runtime = root / "run";
  d.temp = root / "tmp";
  d.audio = root / "Music";
  d.desktop = root / "Desktop";
  d.document = root / "Documents";
  d.download = root / "Downloads";
  d.picture = root / "Pictures";
  d.public_share = root / "Public";
  d.templates = root / "Templates";
  d.video = root / "Videos";
  d.executable = root / ".local" / "bin";
  d.resource = root / "app";
  d.cwd = root;
  fill_app_dirs(d, app_id);
  return d;
}

Result<std::filesystem::path> resolve_base_directory(const Dirs& dirs, std::uint64_t number) {
  std::filesystem::path p;
  bool known = true;
  // The enum holds eight bits, so the cast alone would turn 257 into 1 and answer with the Music
  // folder. Numbers above 255 become 0 instead, which no enumerator uses and which ends in the
  // default case.
  switch (static_cast<BaseDirectory>(number > 255 ? 0 : number)) {
    case BaseDirectory::audio:
      p = dirs.audio;
      break;
    case BaseDirectory::cache:
      p = dirs.cache_home;
      break;
    case BaseDirectory::config:
      p = dirs.config_home;
      break;
    case BaseDirectory::data:
      p = dirs.data_home;
      break;
    case BaseDirectory::local_data:
      p = dirs.data_home;
      break;
    case BaseDirectory::document:
      p = dirs.document;
      break;
    case BaseDirectory::download:
      p = dirs.download;
      break;
    case BaseDirectory::picture:
      p = dirs.picture;
      break;
    case BaseDirectory::public_share:
      p = dirs.public_share;
      break;
    case BaseDirectory::video:
      p = dirs.video;
      break;
    case BaseDirectory::resource:
      p = dirs.resource;
      break;
    case BaseDirectory::temp:
      p = dirs.temp;
      break;
    case BaseDirectory::app_config:
      p = dirs.config;
      break;
    case BaseDirectory::app_data:
      p = dirs.data;
      break;
    case BaseDirectory::app_local_data:
      p = dirs.local_data;
      break;
    case BaseDirectory::app_cache:
      p = dirs.cache;
      break;
    case BaseDirectory::app_log:
      p = dirs.log;
      break;
    case BaseDirectory::desktop:
      p = dirs.desktop;
      break;
    case BaseDirectory::executable:
      p = dirs.executable;
      break;
    case BaseDirectory::font:
      // Without this check an empty `data_home` would yield the relative path "fonts" instead of
      // the error below.
      if (!dirs.data_home.empty()) p = dirs.data_home / "fonts";
      break;
    case BaseDirectory::home:
      p = dirs.home;
      break;
    case BaseDirectory::runtime:
      p = dirs.runtime;
      break;
    case BaseDirectory::templates:
      p = dirs.templates;
      break;
    default:
      known = false;
      break;
  }
  if (!known) return fail("unknown base directory " + std::to_string(number));
  if (p.empty()) return fail("base directory " + std::to_string(number) + " is not available");
  return p;
}

}  // namespace qb::services
