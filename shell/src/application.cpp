#include "application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/asset_resolver.hpp"
#include "assets/asset_table.hpp"
#include "bridge/bridge_script.hpp"
#include "bridge/message.hpp"
#include "build_config.hpp"
#include "glib_ptr.hpp"
#include "main_window.hpp"
#include "render_env.hpp"
#include "services/local_service.hpp"
#include "shell_services.hpp"
#include "startup_log.hpp"
#include "web_context.hpp"
#include "web_view.hpp"

namespace qb {

namespace {

constexpr int kConfigFailure = 101;

struct LaunchOptions {
  bool automation = false;
  bool devtools = false;
  bool log_console = false;
  bool log_asset_requests = false;
};

// The scheme of a URI in lower case, or empty when it has none.
std::string uri_scheme(const char* uri) {
  if (uri == nullptr) return {};
  GCharPtr scheme(g_uri_parse_scheme(uri));
  if (!scheme) return {};
  GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
  return lower.get();
}

// Start-up, in order:
//  1. `startup`: the application with its standard commands and menu, then the configuration
//     (the embedded asset table must have its entry document; the run's caller key is made),
//     then, for an installed shell, the local service (see services/local_service.hpp).
//  2. The first `activate` or `open`: the web context with the private asset scheme, the web
//     view with the bridge, and the window around it.
//  3. The native services in order (store, deep links, opener, dialogs, file system), then the
//     own command `google_oauth_loopback`.
//  4. The entry document is loaded and the window shown; the event loop runs until the window
//     closes or Quit is chosen.
class App {
 public:
  explicit App(LaunchOptions options) : options_(options), assets_(assets::embedded_assets()) {}

  int run(int argc, char** argv);

 private:
  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_open(GApplication* app, GFile** files, gint count, const gchar* hint,
                      gpointer self);

  void install_standard_commands();
  void install_notification_action();
  bool materialise_configuration();
  void ensure_local_service();
  void create_window(std::vector<std::string> initial_links);
  void editing_command(const char* command);
  void emit_callback(std::uint64_t handler, const nlohmann::json& message);
  void handle_call(const std::string& text, std::function<void(const bridge::Outcome&)> answer);

  LaunchOptions options_;
  assets::AssetResolver assets_;
  GtkApplication* app_ = nullptr;  // owned by run()
  std::string caller_key_;
  // Released in reverse: the services, the window (which holds the view), then the context.
  std::unique_ptr<WebContext> context_;
  std::unique_ptr<WebView> view_;
  GtkWindow* window_ = nullptr;  // owned by the application; null once destroyed
  std::unique_ptr<ShellServices> services_;
  // A local service the shell started itself; stopped after everything else.
  services::LocalService local_service_;
  int status_ = 0;
};

int App::run(int argc, char** argv) {
  GObjectPtr<GtkApplication> app(gtk_application_new(config::kAppId, G_APPLICATION_HANDLES_OPEN));
  app_ = app.get();
  g_set_application_name(config::kProductName);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "open", G_CALLBACK(on_open), this);
  const int loop_status = g_application_run(G_APPLICATION(app_), argc, argv);
  services_.reset();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  view_.reset();
  context_.reset();
  local_service_ = {};
  app_ = nullptr;
  return status_ != 0 ? status_ : loop_status;
}

void App::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  startup_mark("toolkit ready");
  self->install_standard_commands();
  self->install_notification_action();
  // GTK derives the class from the program name, capitalised, when it starts; the desktop entry's
  // StartupWMClass is the application id as it is.
  gdk_set_program_class(config::kAppId);
  gtk_window_set_default_icon_name(config::kAppId);
  if (!self->materialise_configuration()) {
    self->status_ = kConfigFailure;
    g_application_quit(G_APPLICATION(self->app_));
    return;
  }
  self->ensure_local_service();
}

void App::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (self->status_ != 0) return;
  if (self->window_ == nullptr) {
    self->create_window({});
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
    self->create_window(std::move(urls));
  } else {
    self->services_->deliver_links(urls);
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
      {"redo", "<Primary><Shift>z",
       [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", "<Primary>x", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", "<Primary>c", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", "<Primary>v", [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all", "<Primary>a",
       [](App* a) { a->editing_command(WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
  };
  for (const auto& command : kAppCommands) {
    GObjectPtr<GSimpleAction> action(g_simple_action_new(command.name, nullptr));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
          const auto* cmd =
              static_cast<const Command*>(g_object_get_data(G_OBJECT(a), "quorbell-command"));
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

// The default action of the desktop notifications the page raises; its parameter is the in-app
// target. Application actions are reachable over the session bus, so the target is checked
// again before the page hears of it.
void App::install_notification_action() {
  GObjectPtr<GSimpleAction> action(g_simple_action_new("open-notification", G_VARIANT_TYPE_STRING));
  g_signal_connect(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* self = static_cast<App*>(data);
        if (!self->services_ || parameter == nullptr) return;
        self->services_->notification_activated(g_variant_get_string(parameter, nullptr));
      }),
      this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action.get()));
}

void App::editing_command(const char* command) {
  if (view_) view_->editing_command(command);
}

bool App::materialise_configuration() {
  if (!assets_.has_entry_document()) {
    g_printerr(
        "Quorbell: cannot materialise the application configuration: the embedded asset "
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

// Opening the app from the desktop's menu needs no terminal: when the interface's service is
// this machine's and does not answer, the installed service is started (a development build
// has none beside it; ./dev run starts the service).
void App::ensure_local_service() {
  const auto address = services::loopback_address(config::kServiceUrl);
  if (!address) return;
  GCharPtr executable(g_file_read_link("/proc/self/exe", nullptr));
  if (!executable) return;
  auto service = services::installed_service(executable.get(), config::kInstalledService);
  if (!service) return;
  services::LocalServiceOptions options;
  options.address = *address;
  options.service = std::move(*service);
  GCharPtr systemctl(g_find_program_in_path("systemctl"));
  if (systemctl)
    options.open_socket = {systemctl.get(), "--user", "start", config::kServiceSocketUnit};
  local_service_ = services::LocalService::ensure(options);
  switch (local_service_.state()) {
    case services::LocalServiceState::kAnswering:
      break;
    case services::LocalServiceState::kSocketOpened:
      g_printerr("Quorbell: opened the local service's socket %s on %s\n",
                 config::kServiceSocketUnit, address->text().c_str());
      break;
    case services::LocalServiceState::kStarted:
      g_printerr(
          "Quorbell: no user service manager opened %s; started %s on %s until Quorbell "
          "quits\n",
          config::kServiceSocketUnit, options.service.c_str(), address->text().c_str());
      break;
    case services::LocalServiceState::kFailed:
      g_printerr("Quorbell: the local service does not answer on %s\n", address->text().c_str());
      break;
  }
}

void App::emit_callback(std::uint64_t handler, const nlohmann::json& message) {
  if (!view_) return;
  view_->run_script(bridge::callback_script(
      handler, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void App::create_window(std::vector<std::string> initial_links) {
  startup_mark("window requested");
  ContextOptions context_options;
  context_options.data_dir = app_dir(g_get_user_data_dir());
  context_options.cache_dir = app_dir(g_get_user_cache_dir());
  context_options.automation = options_.automation;
  context_options.log_asset_requests = options_.log_asset_requests;
  context_ = std::make_unique<WebContext>(assets_, std::move(context_options),
                                          [this] { return view_ ? view_->get() : nullptr; });
  startup_mark("web context created");

  ViewOptions view_options;
  view_options.automation = options_.automation;
  view_options.devtools = options_.devtools;
  view_options.log_console = options_.log_console;
  ViewEvents events;
  events.call = [this](const std::string& text, auto answer) {
    handle_call(text, std::move(answer));
  };
  events.open_external = [this](const std::string& uri) {
    if (services_) services_->open_external(uri);
  };
  // Event listeners belong to the document that registered them.
  events.document_started = [this] {
    if (services_) services_->forget_page();
  };
  // A page or a driving automation session asking to close the view closes the window, which
  // ends the application.
  events.close = [this] {
    if (window_ != nullptr) gtk_window_close(window_);
  };
  view_ = std::make_unique<WebView>(context_->get(), caller_key_, view_options, std::move(events));
  startup_mark("web view created");

  window_ = create_main_window(app_, GTK_WIDGET(view_->get()));
  startup_mark("window created");
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<App*>(self)->window_ = nullptr;
                   }),
                   this);

  services_ = std::make_unique<ShellServices>(
      window_, view_->get(), options_.devtools,
      [this](std::uint64_t handler, const nlohmann::json& message) {
        emit_callback(handler, message);
      },
      std::move(initial_links));
  startup_mark("services registered");

  view_->load_start_page();
  startup_mark("load requested");
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  startup_mark("window shown");
}

void App::handle_call(const std::string& text, std::function<void(const bridge::Outcome&)> answer) {
  auto parsed = bridge::parse_message(text, caller_key_);
  if (!parsed) {
    answer(bridge::Outcome::failure(parsed.error()));
    return;
  }
  auto& call = *parsed;
  startup_mark("bridge call", call.command.c_str());
  // Calls are answered only while the view shows the application's own document.
  if (!services_ || !view_ || !view_->shows_app_document()) {
    answer(bridge::Outcome::failure("Command " + call.command + " not allowed by ACL"));
    return;
  }
  call.window = "main";
  services_->dispatch(call,
                      [answer = std::move(answer)](bridge::Outcome outcome) { answer(outcome); });
}

}  // namespace

int run_application(int argc, char** argv) {
  prefer_software_compositing();
  assets::keep_heap_slack_for_bodies();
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
    } else if (i > 0 && arg == "--log-asset-requests") {
      options.log_asset_requests = true;
    } else if (i > 0 && arg == "--log-startup") {
      enable_startup_log();
    } else {
      rest.push_back(argv[i]);
    }
  }
  rest.push_back(nullptr);
  // Before GTK starts: the program name is the application id, which X11 windows report as
  // the instance part of WM_CLASS and Wayland as the app id (the class is set at start-up).
  g_set_prgname(config::kAppId);
  startup_mark("main");
  App app(options);
  return app.run(static_cast<int>(rest.size()) - 1, rest.data());
}

}  // namespace qb
