/*
 * Sets up the WebKit context the view runs in and answers its requests for the private scheme out
 * of the embedded assets. A request travels from WebKit's scheme callback to serve_asset, which
 * asks the resolver for a body and returns it as an in-memory stream with headers. When automation
 * is on, a starting session is first given the product's name and then gets its view from the
 * driven_view_ callback. The callbacks carry a raw `this`, so the object has to outlive the
 * context's activity.
 */
#include "web_context.hpp"

#include <string>
#include <utility>

#include "build_config.hpp"
#include "startup_log.hpp"

namespace qb {

WebContext::WebContext(const assets::AssetResolver& assets, ContextOptions options,
                       std::function<WebKitWebView*()> driven_view)
    : assets_(assets), options_(std::move(options)), driven_view_(std::move(driven_view)) {
  // Both directories are fixed when the data manager is created. The concatenated strings are
  // temporaries that live until the whole expression ends, which covers the constructor call.
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", (options_.data_dir + "/webview").c_str(), "base-cache-directory",
      (options_.cache_dir + "/webview").c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // The browser model keeps loaded resources in memory, so a module that the entry document
  // preloads is not fetched a second time when it is imported. The view turns the back/forward
  // page cache off (see web_view.cpp).
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  // The scheme needs its traits before a page loads from it: secure lets its documents count as a
  // secure context, and CORS-enabled admits cross-origin requests to it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAssetScheme);
  webkit_web_context_register_uri_scheme(
      context_.get(), config::kAssetScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<const WebContext*>(self)->serve_asset(request);
      },
      this, nullptr);

  if (startup_log_enabled()) {
    // Emitted while a new web process is being set up, shortly after it was spawned.
    g_signal_connect(
        context_.get(), "initialize-web-extensions",
        G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_mark("web process set-up"); }),
        nullptr);
  }

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    // The handler is connected before the context is handed out, so a session cannot start
    // unnoticed.
    g_signal_connect(
        context_.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          static_cast<WebContext*>(self)->start_automation(session);
        }),
        this);
  }
}

void WebContext::start_automation(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::kProductName);
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                     return static_cast<WebContext*>(self)->driven_view_();
                   }),
                   this);
}

// Finishes the request exactly once, either with an error or with a 200 response. A null path is
// treated as "/", the entry document.
void WebContext::serve_asset(WebKitURISchemeRequest* request) const {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (options_.log_asset_requests) {
    g_printerr("Quorbell: asset request %s\n", path != nullptr ? path : "/");
  }
  startup_mark("asset", path != nullptr ? path : "/");
  auto served = assets_.serve(path != nullptr ? path : "/");
  // An empty result covers a path that resolves to nothing as well as data that does not
  // decompress, so both end as "Not found".
  if (!served) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The body moves to the heap because WebKit reads the stream after this method has returned. The
  // bytes borrow the string's buffer, and the free function deletes the string with the last
  // reference.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream holds its own reference, so dropping this one does not free the body.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string mime(served->asset->mime);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // Scripts read the type from the headers, so it is sent there too. No security policy header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", mime.c_str());
  soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace qb
