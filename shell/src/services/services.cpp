/*
 * Completes the directories, then builds the services on them and registers their operations.
 * Stores, files and the close operation share one resource table; deep links, app and event
 * operations share one event hub. The file scope starts from five application directories and is
 * shared by the opener, dialogs and file operations.
 */
#include "services/services.hpp"

#include <utility>

#include "bridge/router.hpp"
#include "build_config.hpp"
#include "services/dialog.hpp"
#include "services/fs.hpp"
#include "services/notifications.hpp"
#include "services/opener.hpp"
#include "services/path.hpp"
#include "services/window.hpp"

namespace qb::services {

// Members are built in the order the header declares them, so `dirs_` must stay ahead of `scope_`
// and `stores_`, and `events_` ahead of `deep_links_`.
Services::Services(Dirs dirs, Platform& platform, EventSink sink)
    : dirs_(complete_dirs(std::move(dirs), config::kAppId)),
      platform_(platform),
      scope_(std::make_shared<FsScope>(std::vector<std::filesystem::path>{
          dirs_.config, dirs_.data, dirs_.local_data, dirs_.cache, dirs_.log})),
      stores_(dirs_.data, resources_),
      events_(std::move(sink)),
      deep_links_(events_, config::kDeepLinkScheme) {}

Services::~Services() = default;

void Services::register_all(bridge::Router& router) {
  register_store(router, stores_);
  register_deep_link(router, deep_links_);
  register_opener(router, platform_, *scope_);
  register_dialog(router, platform_, dirs_, scope_);
  register_fs(router, FsContext{dirs_, *scope_, resources_});
  register_app(router,
               AppInfo{config::kProductName, config::kVersion, config::kAppId, config::kVersion},
               events_);
  register_event(router, events_);
  register_path(router, dirs_);
  register_window(router, platform_);
  register_webview(router, platform_);
  register_resources(router, resources_);
  register_notification(router, platform_);
}

}  // namespace qb::services
