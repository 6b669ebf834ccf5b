#include "application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_resolver.hpp"
#include "assets/asset_table.hpp"
#include "bridge/bridge_script.hpp"
#include "bridge/message.hpp"
#include "bridge/router.hpp"
#include "build_config.hpp"
#include "glib_ptr.hpp"
#include "oauth/loopback.hpp"
#include "render_env.hpp"
#include "services/gtk_platform.hpp"
#include "services/services.hpp"

namespace qb {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 600;
constexpr GdkRGBA kBackground{1.0 / 255, 5.0 / 255, 17.0 / 255, 1.0};
constexpr int kConfigFailure = 101;

struct LaunchOptions {
  bool automation = false;
  bool devtools = false;
  bool log_console = false;
};

std::string app_dir(const char* base) { return std::string(base) + "/" + config::kAppId; }

bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string origin = std::string(config::kAppOrigin) + "/";
  return std::string_view(uri).substr(0, origin.size()) == origin ||
         std::string_view(uri) == config::kAppOrigin;
}

// The scheme of a URI in lower case, or empty when it has none.
std::string uri_scheme(const char* uri) {
  if (uri == nullptr) return {};
  GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme) return {};
  GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
  return lower.get();
}

bool is_openable_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

class App {
 public:
  App(LaunchOptions options) : options_(options), resolver_(assets::embedded_assets()) {}

  int run(int argc, char** argv);

 private:
  // Start-up, in order: application with its standard commands, services, the own command,
  // configuration and window.
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_open(GApplication* app, GFile** files, gint count, const gchar* hint,
                      gpointer self);

  void install_standard_commands();
  bool materialise_configuration();
  void create_window();
  void editing_command(const char* command);
  void emit_callback(std::uint64_t handler, const nlohmann::json& message);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void serve_asset(WebKitURISchemeRequest* request);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool answer_permission(WebKitPermissionRequest* request);
  void open_external(const std::string& uri);

  LaunchOptions options_;
  assets::AssetResolver resolver_;
  GtkApplication* app_ = nullptr;  // owned by run()
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::string caller_key_;
  bridge::Router router_;
  std::unique_ptr<services::GtkPlatform> platform_;
  std::unique_ptr<services::Services> services_;
  std::vector<std::string> initial_links_;
  int status_ = 0;
};

int App::run(int argc, char** argv) {
  // 1. The application with the platform's standard commands.
  GObjectPtr<GtkApplication> app(
      gtk_application_new(config::kAppId, G_APPLICATION_HANDLES_OPEN));
  app_ = app.get();
  g_set_application_name(config::kProductName);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  const int loop_status = g_application_run(G_APPLICATION(app_), argc, argv);
  services_.reset();
  platform_.reset();
  app_ = nullptr;
  return status_ != 0 ? status_ : loop_status;
}

void App::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  self->install_standard_commands();
  if (!self->materialise_configuration()) {
    self->status_ = kConfigFailure;
    g_application_quit(G_APPLICATION(self->app_));
  }
}

void App::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (self->status_ != 0) return;
  if (self->window_ == nullptr) {
    self->create_window();
  } else {
    gtk_window_present(self->window_);
  }
}

void App::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (self->status_ != 0) return;
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (uri && uri_scheme(uri.get()) == config::kDeepLinkScheme) urls.emplace_back(uri.get());
  }
  if (self->window_ == nullptr) {
    self->initial_links_ = urls;
    self->create_window();
  } else {
    if (!urls.empty()) self->services_->deep_links().deliver(urls);
    gtk_window_present(self->window_);
  }
}

void App::install_standard_commands() {
  struct Command {
    const char* name;
    const char* accel;
    void (*run)(App*);
  };
  static const Command kAppCommands[] = {
      {"quit", "<Primary>q", [](App* a) { g_application_quit(G_APPLICATION(a->app_)); }},
      {"hide", "<Primary>h",
       [](App* a) {
         if (a->window_) gtk_window_iconify(a->window_);
       }},
      {"minimize", "<Primary>m",
       [](App* a) {
         if (a->window_) gtk_window_iconify(a->window_);
       }},
      {"zoom", nullptr,
       [](App* a) {
         if (!a->window_) return;
         if (gtk_window_is_maximized(a->window_)) {
           gtk_window_unmaximize(a->window_);
         } else {
           gtk_window_maximize(a->window_);
         }
       }},
      {"close-window", "<Primary>w",
       [](App* a) {
         if (a->window_) gtk_window_close(a->window_);
       }},
      {"undo", "<Primary>z", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", "<Primary><Shift>z", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", "<Primary>x", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", "<Primary>c", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", "<Primary>v", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all", "<Primary>a",
       [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
  };
  for (const auto& command : kAppCommands) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(command.name, nullptr));
    g_signal_connect(action.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                       const auto* cmd = static_cast<const Command*>(
                           g_object_get_data(G_OBJECT(a), "quorbell-command"));
                       cmd->run(static_cast<App*>(self));
                     }),
                     this);
    g_object_set_data(G_OBJECT(action.get()), "quorbell-command", const_cast<Command*>(&command));
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action.get()));
    if (command.accel != nullptr) {
      const std::string detailed = std::string("app.") + command.name;
      const char* accels[] = {command.accel, nullptr};
      gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
    }
  }

  // The menu model, exported to desktops that show application menus.
  GObjectPtr<GMenu> bar(g_menu_new());
  GObjectPtr<GMenu> app_menu(g_menu_new());
  g_menu_append(app_menu.get(), "Hide Quorbell", "app.hide");
  g_menu_append(app_menu.get(), "Quit Quorbell", "app.quit");
  GObjectPtr<GMenu> edit(g_menu_new());
  g_menu_append(edit.get(), "Undo", "app.undo");
  g_menu_append(edit.get(), "Redo", "app.redo");
  g_menu_append(edit.get(), "Cut", "app.cut");
  g_menu_append(edit.get(), "Copy", "app.copy");
  g_menu_append(edit.get(), "Paste", "app.paste");
  g_menu_append(edit.get(), "Select All", "app.select-all");
  GObjectPtr<GMenu> window(g_menu_new());
  g_menu_append(window.get(), "Minimize", "app.minimize");
  g_menu_append(window.get(), "Zoom", "app.zoom");
  g_menu_append(window.get(), "Close Window", "app.close-window");
  g_menu_append_submenu(bar.get(), config::kProductName, G_MENU_MODEL(app_menu.get()));
  g_menu_append_submenu(bar.get(), "Edit", G_MENU_MODEL(edit.get()));
  g_menu_append_submenu(bar.get(), "Window", G_MENU_MODEL(window.get()));
  gtk_application_set_menubar(app_, G_MENU_MODEL(bar.get()));
}

void App::editing_command(const char* command) {
  if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
}

bool App::materialise_configuration() {
  if (!resolver_.has_entry_document()) {
    g_printerr("Quorbell: cannot materialise the application configuration: the embedded asset "
               "table has no entry document /index.html\n");
    return false;
  }
  try {
    caller_key_ = bridge::make_caller_key();
  } catch (const std::exception& error) {
    g_printerr("Quorbell: cannot materialise the application configuration: %s\n", error.what());
    return false;
  }
  return true;
}

void App::emit_callback(std::uint64_t handler, const nlohmann::json& message) {
  if (view_ == nullptr) return;
  const std::string script = bridge::callback_script(
      handler, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void App::open_external(const std::string& uri) {
  if (!platform_) return;
  platform_->open_uri(uri, [](std::optional<std::string> error) {
    if (error) g_printerr("Quorbell: could not open a link: %s\n", error->c_str());
  });
}

void App::create_window() {
  // 2. Native services, in order: store, deep links, opener, dialogs, file system.
  // 3. The own command.
  // 4. The window and its web view.
  const std::string data_dir = app_dir(g_get_user_data_dir());
  const std::string cache_dir = app_dir(g_get_user_cache_dir());

  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", (data_dir + "/webview").c_str(), "base-cache-directory",
      (cache_dir + "/webview").c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAssetScheme);
  webkit_web_context_register_uri_scheme(
      context_, config::kAssetScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<App*>(self)->serve_asset(request);
      },
      this, nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, config::kProductName);
                       webkit_application_info_set_version(info, 1, 0, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) {
                                          return static_cast<App*>(app)->view_;
                                        }),
                                        self);
                     }),
                     this);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string script = bridge::bridge_script(caller_key_);
  const std::string pattern = std::string(config::kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), bridge::kMessageHandler, nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::quorbell",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<App*>(self)->handle_message(value, reply);
                     return TRUE;
                   }),
                   this);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options_.devtools ? TRUE : FALSE, "enable-media-stream", TRUE,
      "enable-mediasource", TRUE, "enable-webaudio", TRUE, "javascript-can-access-clipboard",
      TRUE, "enable-mock-capture-devices", options_.automation ? TRUE : FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
      options_.log_console ? TRUE : FALSE, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content.get(),
      "settings", settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
      nullptr));
  g_object_unref(settings);
  webkit_web_view_set_background_color(view_, &kBackground);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<App*>(self)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(view_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request,
                                  gpointer self) -> gboolean {
                     return static_cast<App*>(self)->answer_permission(request);
                   }),
                   this);
  // Event listeners belong to the document that registered them.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     if (event == WEBKIT_LOAD_STARTED && app->services_) app->services_->forget_page();
                   }),
                   this);
  // A page or a driving automation session asking to close the view closes the window, which
  // ends the application.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     if (app->window_ != nullptr) gtk_window_close(app->window_);
                   }),
                   this);
  // No second window: new-window requests are handled in decide-policy.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);

  GtkWidget* window = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(window);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(window_, config::kProductName);
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window { background-color: #010511; }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<App*>(self);
                     app->window_ = nullptr;
                     app->view_ = nullptr;
                   }),
                   this);

  services::Dirs dirs;
  dirs.config = app_dir(g_get_user_config_dir());
  dirs.data = data_dir;
  dirs.local_data = data_dir;
  dirs.cache = cache_dir;
  dirs.log = app_dir(g_get_user_state_dir()) + "/logs";
  platform_ = std::make_unique<services::GtkPlatform>(window_, view_, options_.devtools);
  services_ = std::make_unique<services::Services>(
      dirs, *platform_,
      [this](std::uint64_t handler, const nlohmann::json& message) {
        emit_callback(handler, message);
      });
  services_->deep_links().set_initial(initial_links_);
  services_->register_all(router_);

  router_.add("google_oauth_loopback", [this](const bridge::Call& call, bridge::Reply reply) {
    oauth::LoopbackEnv env;
    env.open_browser = [this](const std::string& url) { return platform_->open_uri(url); };
    env.focus_main_window = [this] {
      if (window_ != nullptr) gtk_window_present(window_);
    };
    env.post_to_main = [](std::function<void()> task) {
      auto* boxed = new std::function<void()>(std::move(task));
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer p) -> gboolean {
            std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(p));
            (*run)();
            return G_SOURCE_REMOVE;
          },
          boxed, nullptr);
    };
    oauth::run_google_oauth_loopback(call, std::move(reply), std::move(env));
  });

  const std::string start = std::string(config::kAppOrigin) + "/";
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(window_);
}

void App::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply may come later (dialogs, the loopback command), so keep it and the script
  // context of the message alive until then.
  webkit_script_message_reply_ref(reply);
  auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answer = [reply, context](const bridge::Outcome& outcome) {
    const std::string text = bridge::encode_outcome(outcome);
    GObjectPtr<JSCValue> result(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (!jsc_value_is_string(value)) {
    answer(bridge::Outcome::failure("Command (unknown) not allowed by ACL"));
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto parsed = bridge::parse_message(text.get(), caller_key_);
  if (auto* refusal = std::get_if<bridge::Refusal>(&parsed)) {
    answer(bridge::Outcome::failure(refusal->error));
    return;
  }
  auto& call = std::get<bridge::Call>(parsed);
  // Calls are answered only while the view shows the application's own document.
  if (view_ == nullptr || !is_app_uri(webkit_web_view_get_uri(view_))) {
    answer(bridge::Outcome::failure("Command " + call.command + " not allowed by ACL"));
    return;
  }
  call.window = "main";
  auto shared = std::make_shared<decltype(answer)>(std::move(answer));
  router_.dispatch(call, [shared](bridge::Outcome outcome) { (*shared)(outcome); });
}

void App::serve_asset(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = resolver_.serve(path != nullptr ? path : "/");
  if (!served) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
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

bool App::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string scheme = uri_scheme(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || scheme == "about" || scheme == "blob" || scheme == "data")) {
    return false;  // the application's own documents and in-page resources
  }
  // Everything else stays out of the web view; links to web, mail and phone addresses that the
  // user followed open in the system's handler.
  if (is_openable_scheme(scheme) && (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                                     webkit_navigation_action_is_user_gesture(action))) {
    open_external(uri);
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

bool App::answer_permission(WebKitPermissionRequest* request) {
  const bool own_document = view_ != nullptr && is_app_uri(webkit_web_view_get_uri(view_));
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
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
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && own_document) {
    webkit_permission_request_allow(request);
    return true;
  }
  webkit_permission_request_deny(request);
  return true;
}

}  // namespace

int run_application(int argc, char** argv) {
  prefer_software_compositing();
  LaunchOptions options;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i > 0 && arg == "--automation") {
      options.automation = true;
    } else if (i > 0 && arg == "--devtools") {
      options.devtools = true;
    } else if (i > 0 && arg == "--log-console") {
      options.log_console = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  rest.push_back(nullptr);
  App app(options);
  return app.run(static_cast<int>(rest.size()) - 1, rest.data());
}

}  // namespace qb
