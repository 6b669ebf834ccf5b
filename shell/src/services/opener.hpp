#pragma once
// Opening URLs in the user's default handler, and showing files in the file manager.

#include <string_view>

#include "services/fs_scope.hpp"
#include "services/platform.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

// True for the only schemes the interface may open: http, https, mailto and tel (any case).
bool is_openable_url(std::string_view url);

// plugin:opener|open_url {url} and reveal_item_in_dir {path} or {paths}
void register_opener(bridge::Router& router, Platform& platform, const FsScope& scope);

}  // namespace qb::services
