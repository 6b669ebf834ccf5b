#pragma once
// The one web view: its settings, the bridge scripts and message handlers, and the signals that
// keep it on the application's own documents (navigation policy, permissions, new windows).

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "bridge/call.hpp"

namespace qb {

struct ViewOptions {
  bool automation = false;
  bool devtools = false;
  bool log_console = false;
};

struct ViewEvents {
  // A message from the bridge world; `answer` must be called exactly once, possibly later.
  std::function<void(const std::string& text, std::function<void(const bridge::Outcome&)> answer)>
      call;
  // A link the user followed to a web, mail or phone address.
  std::function<void(const std::string& uri)> open_external;
  // The view started loading a new document.
  std::function<void()> document_started;
  // The page or an automation session asked to close the view.
  std::function<void()> close;
};

class WebView {
 public:
  WebView(WebKitWebContext* context, const std::string& caller_key, ViewOptions options,
          ViewEvents events);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // The widget; its container owns it. Null once the widget is destroyed.
  WebKitWebView* get() const { return view_; }

  // True while the view shows one of the application's own documents.
  bool shows_app_document() const;
  void load_start_page();
  void run_script(const std::string& script);
  void editing_command(const char* command);

 private:
  void connect_signals();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool answer_permission(WebKitPermissionRequest* request);

  ViewEvents events_;
  WebKitWebView* view_ = nullptr;
};

// Whether `uri` lies on the application's own origin.
bool is_app_uri(const char* uri);

}  // namespace qb
