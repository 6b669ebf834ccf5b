/*
 * Decides whether a text names a time zone by looking it up in a set built from the zone files on
 * disk. The tree is walked once, on the first call, and both the stored names and the asked one
 * are lower-cased, so case does not matter. Zones installed later are seen only after a restart.
 */
#include "domain/time_zones.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include "util/text.hpp"

namespace qb::domain {

namespace fs = std::filesystem;

namespace {

constexpr const char* kZoneDir = "/usr/share/zoneinfo";

bool is_zone_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

std::unordered_set<std::string> load_names() {
  // Seeded so that "UTC" is accepted even when the zone directory cannot be opened: ec is then set
  // and the loop does not run.
  std::unordered_set<std::string> names = {"utc"};
  std::error_code ec;
  fs::recursive_directory_iterator it(kZoneDir, fs::directory_options::follow_directory_symlink,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto relative = it->path().lexically_relative(kZoneDir).string();
    // "posix/" and "right/" repeat the database with other leap-second rules; "localtime" and
    // "posixrules" are this machine's settings, "Factory" is no zone.
    if (it->is_directory(ec)) {
      if (relative == "posix" || relative == "right") it.disable_recursion_pending();
      continue;
    }
    if (relative == "localtime" || relative == "posixrules" || relative == "Factory") continue;
    if (is_zone_file(it->path())) names.insert(text::to_lower(relative));
  }
  return names;
}

}  // namespace

bool is_time_zone(std::string_view name) {
  static const std::unordered_set<std::string> names = load_names();
  if (name.empty() || name.size() > 100) return false;
  return names.count(text::to_lower(name)) > 0;
}

}  // namespace qb::domain
