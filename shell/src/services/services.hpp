#pragma once
// All native services of the shell, wired together and registered on the bridge.
//
//   Services services(Dirs{}, platform, sink);   // empty fields: the usual XDG places
//   services.register_all(router);          // before the first call is dispatched
//   services.deep_links().set_initial(urls_of_this_launch);
//   ... router.dispatch(call, reply) for every call from the page ...
//   services.deep_links().deliver(urls);    // when a later launch hands over URLs
//   services.forget_page();                 // when a new document starts loading
//
// `platform` must outlive the services, and the services must outlive the router's use.

#include <memory>

#include "services/app.hpp"
#include "services/deep_links.hpp"
#include "services/dirs.hpp"
#include "services/events.hpp"
#include "services/fs_scope.hpp"
#include "services/platform.hpp"
#include "services/resources.hpp"
#include "services/store.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

class Services {
 public:
  // Fields of `dirs` left empty are filled from the environment (see complete_dirs).
  // `sink` receives every event for the page (see EventSink), on the main thread.
  Services(Dirs dirs, Platform& platform, EventSink sink);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  ~Services();

  // Registers every service's operations; the table's remaining operations (menus, tray,
  // images) are answered by the router as not supported.
  void register_all(bridge::Router& router);

  DeepLinks& deep_links() { return deep_links_; }
  EventHub& events() { return events_; }
  FsScope& scope() { return *scope_; }
  const Dirs& dirs() const { return dirs_; }

  // The page's event listeners die with the page; open store handles stay valid.
  void forget_page() { events_.clear(); }

 private:
  Dirs dirs_;
  Platform& platform_;
  ResourceTable resources_;
  std::shared_ptr<FsScope> scope_;
  StoreService stores_;
  EventHub events_;
  DeepLinks deep_links_;
};

}  // namespace qb::services
