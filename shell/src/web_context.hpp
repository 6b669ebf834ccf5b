#pragma once
// The web context the view runs in: where the view keeps its data, how it caches, the private
// scheme that serves the interface from the embedded table, and automation when the shell is
// driven by a WebDriver session.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "assets/asset_resolver.hpp"
#include "glib_ptr.hpp"

namespace qb {

struct ContextOptions {
  std::string data_dir;   // the view's site data goes to <data_dir>/webview
  std::string cache_dir;  // and its cache to <cache_dir>/webview
  bool automation = false;
  bool log_asset_requests = false;  // one line on stderr per request to the private scheme
};

class WebContext {
 public:
  // `driven_view` answers the view an automation session asks for.
  WebContext(const assets::AssetResolver& assets, ContextOptions options,
             std::function<WebKitWebView*()> driven_view);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  WebKitWebContext* get() const { return context_.get(); }

 private:
  void serve_asset(WebKitURISchemeRequest* request) const;
  void start_automation(WebKitAutomationSession* session);

  const assets::AssetResolver& assets_;
  ContextOptions options_;
  std::function<WebKitWebView*()> driven_view_;
  GObjectPtr<WebKitWebContext> context_;
};

}  // namespace qb
