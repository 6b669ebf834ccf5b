/*
 * Creates the single web view, injects the bridge scripts and decides what the page may do. A call
 * from the page reaches the bridge world's handler, is passed to events_.call as text together
 * with a reply function, and is answered through that function, at once or later. Navigation and
 * permission requests go through decide_policy and answer_permission, which compare URIs against
 * the application's origin. The signal handlers hold a raw pointer to the WebView, so it must
 * outlive the widget's signals; the "destroy" handler clears view_, which several methods test
 * before using it.
 */
#include "web_view.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/bridge_script.hpp"
#include "bridge/message.hpp"
#include "build_config.hpp"
#include "glib_ptr.hpp"
#include "startup_log.hpp"

namespace qb {

namespace {

// GdkRGBA components run from 0 to 1, hence the division: this is RGB 1, 5, 17, fully opaque.
constexpr GdkRGBA kBackground{1.0 / 255, 5.0 / 255, 17.0 / 255, 1.0};
// WebKitLoadEvent in order, for the start-up log.
constexpr const char* kLoadEvents[] = {"load started", "load redirected", "load committed",
                                       "load finished"};

// The scheme of a URI in lower case, or empty when it has none.
std::string uri_scheme(const char* uri) {
  if (uri == nullptr) return {};
  GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme) return {};
  GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
  return lower.get();
}

// Expects the lower-case form that uri_scheme returns. Schemes left out here, such as "file", are
// not handed to the system.
bool is_openable_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// Answers a script message once, possibly later: keeps the reply and the script context of the
// message alive until then.
std::function<void(const bridge::Outcome&)> keep_reply(JSCValue* value,
                                                       WebKitScriptMessageReply* reply) {
  // Owns one reference to the reply and one to the context, released together in the destructor.
  // Copying is deleted because a copy would release the same references twice.
  struct Pending {
    Pending(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  // std::function requires a copyable callable and Pending cannot be copied, so the copies share
  // it. The references are dropped when the last copy of the function goes.
  auto pending = std::make_shared<Pending>(reply, jsc_value_get_context(value));
  return [pending](const bridge::Outcome& outcome) {
    // The outcome crosses to the script as one encoded string, created in the context the message
    // came from.
    const std::string text = bridge::encode_outcome(outcome);
    GObjectPtr<JSCValue> result(jsc_value_new_string(pending->context, text.c_str()));
    webkit_script_message_reply_return_value(pending->reply, result.get());
  };
}

std::string message_text(JSCValue* value) {
  // Anything but a string yields empty text, so a number or object is not silently converted. The
  // bridge handler tests the type itself first and can tell an empty string from a wrong type.
  if (!jsc_value_is_string(value)) return {};
  GCharPtr text(jsc_value_to_string(value));
  return text.get();
}

void add_scripts(WebKitUserContentManager* content, const std::string& caller_key) {
  // The allow list limits both scripts to documents on the application's origin, and top-frame
  // injection keeps them out of subframes.
  const std::string pattern = std::string(config::kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  const std::string page = bridge::page_script();
  WebKitUserScript* page_script =
      webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  // The manager takes its own reference to the script, so the local one is released right after
  // adding.
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(page_script);
  // The caller key is passed only to this script. It runs in a separate script world, whose
  // variables the page's own scripts cannot see.
  const std::string bridge = bridge::bridge_world_script(caller_key);
  WebKitUserScript* bridge_script = webkit_user_script_new_for_world(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge::kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);
}

}  // namespace

bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string origin = std::string(config::kAppOrigin) + "/";
  return std::string_view(uri).substr(0, origin.size()) == origin ||
         std::string_view(uri) == config::kAppOrigin;
}

WebView::WebView(WebKitWebContext* context, const std::string& caller_key, ViewOptions options,
                 ViewEvents events)
    : events_(std::move(events)) {
  // The content manager is completed before the view exists, so the scripts are in place for the
  // first document and no message can arrive before its handler is connected.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  add_scripts(content.get(), caller_key);
  // Only the bridge world's handler answers calls. The page world's handler, which every frame
  // can reach, refuses whatever it is sent.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), bridge::kBridgeHandler, bridge::kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), bridge::kPageHandler, nullptr);
  const std::string bridge_signal =
      std::string("script-message-with-reply-received::") + bridge::kBridgeHandler;
  g_signal_connect(content.get(), bridge_signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     // The reply is wrapped before the type check so that both branches answer
                     // through the same function. A value that is not a string has no command to
                     // name, hence the fixed "(unknown)" text.
                     auto answer = keep_reply(value, reply);
                     if (!jsc_value_is_string(value)) {
                       answer(bridge::Outcome::failure("Command (unknown) not allowed by ACL"));
                     } else {
                       static_cast<WebView*>(self)->events_.call(message_text(value),
                                                                 std::move(answer));
                     }
                     // TRUE tells WebKit that the message is handled, which also permits an answer
                     // after the handler has returned.
                     return TRUE;
                   }),
                   this);
  const std::string page_signal =
      std::string("script-message-with-reply-received::") + bridge::kPageHandler;
  g_signal_connect(content.get(), page_signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     // The refusal is sent before the handler returns and uses no WebView state,
                     // so nothing is passed as user data.
                     keep_reply(value, reply)(bridge::Outcome::failure(
                         bridge::refuse_page_message(message_text(value))));
                     return TRUE;
                   }),
                   nullptr);

  // Mock capture devices follow the automation option, so a driven session can use media capture
  // without real hardware.
  GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
      "enable-developer-extras", options.devtools ? TRUE : FALSE, "enable-media-stream", TRUE,
      "enable-mediasource", TRUE, "enable-webaudio", TRUE, "javascript-can-access-clipboard", TRUE,
      "enable-mock-capture-devices", options.automation ? TRUE : FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
      options.log_console ? TRUE : FALSE, nullptr));
  // One document at a time: a document left behind is not kept alive for going back to it, so a
  // navigation always starts the next document fresh (the memory cache still serves its files).
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);

  // The context, the content manager and the automation flag can only be set at construction, so
  // they must be passed here. The new widget has a floating reference, which its container takes
  // over.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content.get(), "settings",
                                       settings.get(), "is-controlled-by-automation",
                                       options.automation ? TRUE : FALSE, nullptr));
  webkit_web_view_set_background_color(view_, &kBackground);
  connect_signals();
}

void WebView::connect_signals() {
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<WebView*>(self)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(
      view_, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
        return static_cast<WebView*>(self)->answer_permission(request);
      }),
      this);
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // The range check guards the index into kLoadEvents, whose order has to
                     // follow the enum. For example, WEBKIT_LOAD_COMMITTED is 2 and selects "load
                     // committed".
                     if (event >= WEBKIT_LOAD_STARTED && event <= WEBKIT_LOAD_FINISHED) {
                       startup_mark(kLoadEvents[event]);
                     }
                     // Only the start of a load is reported. A redirect within it does not call
                     // document_started again.
                     if (event == WEBKIT_LOAD_STARTED) {
                       static_cast<WebView*>(self)->events_.document_started();
                     }
                   }),
                   this);
  if (startup_log_enabled()) {
    // The first frames the toolkit draws for the view: the page's first paint reaches the
    // screen with one of them.
    g_signal_connect_after(view_, "draw",
                           G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                             static int frames = 0;
                             // The post-increment lets counts 0, 1 and 2 through, so three frames
                             // are logged. The counter is static and therefore counts for the
                             // process, not per view.
                             if (frames++ < 3) startup_mark("view drawn");
                             return FALSE;
                           }),
                           nullptr);
    g_signal_connect_after(view_, "map",
                           G_CALLBACK(+[](GtkWidget*, gpointer) { startup_mark("view mapped"); }),
                           nullptr);
  }
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<WebView*>(self)->events_.close();
                   }),
                   this);
  // No second view: new-window requests are handled in decide-policy.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // GTK destroys the widget with its container, possibly before this object goes. Clearing the
  // pointer turns later run_script and editing_command calls into no-ops.
  g_signal_connect(view_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<WebView*>(self)->view_ = nullptr;
                   }),
                   this);
}

// A destroyed view and a view without a URI both give false, so permission checks based on this
// refuse in those states.
bool WebView::shows_app_document() const {
  return view_ != nullptr && is_app_uri(webkit_web_view_get_uri(view_));
}

void WebView::load_start_page() {
  // The trailing slash gives the request the path "/", and the URI passes is_app_uri when the
  // policy check sees it.
  const std::string start = std::string(config::kAppOrigin) + "/";
  webkit_web_view_load_uri(view_, start.c_str());
}

void WebView::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  // The length -1 means the text ends at its terminator. Without a world name the script runs in
  // the page's own world, and without a callback its result and errors are dropped.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void WebView::editing_command(const char* command) {
  if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
}

bool WebView::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Response decisions are left to WebKit: false means the default handling applies, true means
  // the decision was made here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string scheme = uri_scheme(uri);
  // The exemption holds for navigation within the view only. A new-window request for an
  // application URI goes on to be ignored below, so it opens neither a window nor an external
  // handler.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || scheme == "about" || scheme == "blob" || scheme == "data")) {
    return false;  // the application's own documents and in-page resources
  }
  // Everything else stays out of the web view; links to web, mail and phone addresses that the
  // user followed open in the system's handler.
  if (is_openable_scheme(scheme) && (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                                     webkit_navigation_action_is_user_gesture(action))) {
    // A script that sets the location to an "https" address without a user gesture does not get
    // here and is just dropped. A clicked link does get here, and so does a new-window request
    // even without a gesture.
    events_.open_external(uri);
  }
  // This also runs after open_external, so the view stays on its current document while the link
  // opens elsewhere.
  webkit_policy_decision_ignore(decision);
  return true;
}

// Settles each request by allowing or denying it, then returns true so that WebKit does not apply
// its default. What is granted depends on the document shown at that moment.
bool WebView::answer_permission(WebKitPermissionRequest* request) {
  const bool own_document = shows_app_document();
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // One request can cover several devices. Asking for microphone and camera together makes this
    // false, and the whole request is denied rather than partly granted.
    const bool microphone_only = webkit_user_media_permission_is_for_audio_device(media) &&
                                 !webkit_user_media_permission_is_for_video_device(media) &&
                                 !webkit_user_media_permission_is_for_display_device(media);
    if (own_document && microphone_only) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return true;
  }
  // A clipboard request from a foreign document fails this test and falls through to the denial
  // below, like the kinds of request not named here.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && own_document) {
    webkit_permission_request_allow(request);
    return true;
  }
  webkit_permission_request_deny(request);
  return true;
}

}  // namespace qb
