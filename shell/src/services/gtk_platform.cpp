/*
 * Carries out the desktop side of the services on GTK 3, GIO, D-Bus and WebKitGTK. Dialogs and
 * launches return to the caller at once, and their completion travels in a heap record that a C
 * callback receives as user data and runs later from the main loop. A launch record owns itself
 * until its callback takes it back, whereas dialog records sit in choosers_ and messages_, so the
 * destructor can cancel them. Window, monitor and web view geometry is multiplied by a scale
 * factor before it is returned, because GTK counts in application pixels.
 */
#include "services/gtk_platform.hpp"

#include "build_config.hpp"
#include "render_env.hpp"
#include "services/notifications.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace qb::services {
namespace {

namespace fs = std::filesystem;

// Bounds the ShowItems call. A timeout reaches on_revealed like other errors, so the folder is
// opened after at most this wait.
constexpr int kDbusTimeoutMs = 5000;

// Runs a completion from a C callback: nothing may escape into GLib.
template <class F, class... A>
void deliver(F& done, A&&... args) noexcept {
  // The function is noexcept, so an exception that got past this block would end the process. An
  // empty completion is skipped.
  try {
    if (done) done(std::forward<A>(args)...);
  } catch (...) {
  }
}

// "*.[cC][sS][vV]": GTK 3 patterns are case-sensitive, saved files are not always lower-case.
std::string extension_pattern(const std::string& ext) {
  // A bare "*" has to match names without a dot too. The loop below would turn it into "*.[*]",
  // which matches only names that end in a literal ".*".
  if (ext == "*") return "*";
  std::string pattern = "*.";
  // Read as unsigned because the character functions are undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      pattern.push_back('[');
      pattern.push_back(static_cast<char>(std::tolower(c)));
      pattern.push_back(static_cast<char>(std::toupper(c)));
      pattern.push_back(']');
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // A wildcard inside an extension goes into brackets so that it matches only itself: "a*b"
      // becomes "*.[aA][*][bB]".
      pattern.push_back('[');
      pattern.push_back(static_cast<char>(c));
      pattern.push_back(']');
    } else {
      pattern.push_back(static_cast<char>(c));
    }
  }
  // For "mp3" this is "*.[mM][pP]3": digits have no case and are copied as they are.
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
    std::string name = f.name;
    // A filter without a name is labelled with its extensions: "csv" and "tsv" give "*.csv,
    // *.tsv". The empty test inside the loop leaves out the comma before the first one.
    if (name.empty()) {
      for (const auto& ext : f.extensions) name += (name.empty() ? "*." : ", *.") + ext;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Sets where the chooser starts. Both parts are optional, and what cannot be applied is left to
// GTK's own default.
void place(GtkFileChooser* chooser, const std::optional<fs::path>& folder, const std::string& name,
           bool may_name) {
  // The folder may have been removed since it was remembered or requested, so it is applied only
  // while it is a directory.
  if (folder && fs::is_directory(*folder)) {
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  }
  if (!name.empty()) {
    // A free name is meant for save choosers, where the file need not exist. When opening, the
    // name has to point at a file, so it is joined to the folder and dropped when there is none.
    if (may_name) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else if (folder) {
      gtk_file_chooser_set_filename(chooser, (*folder / name).c_str());
    }
  }
}

// Dialog labels are mnemonics in GTK: a literal underscore has to be doubled.
std::string literal_label(const std::string& label) {
  // "my_file" becomes "my__file", which GTK shows with one underscore. Left single, the underscore
  // would vanish and make the "f" a keyboard shortcut.
  std::string out;
  for (char c : label) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

// Keeps the completion alive while GIO works. launch_uri releases it into the call and on_launched
// takes it back.
struct Launch {
  Platform::Done done;
};

// The unique_ptr takes the record back first, so it is freed on both outcomes. An empty optional
// reports success, a text reports the reason of the failure.
void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri_finish(result, &raw);
  GErrorPtr error(raw);
  if (ok) {
    deliver(launch->done, std::nullopt);
  } else {
    deliver(launch->done, std::optional<std::string>(error ? error->message : "launch failed"));
  }
}

// Takes ownership of `context` (may be null).
void launch_uri(const std::string& uri, GAppLaunchContext* context, Platform::Done done) {
  // GIO takes its own reference for the duration of the launch, so this one may go when the
  // function returns.
  GObjectPtr<GAppLaunchContext> owned(context);
  // From release() on, on_launched is the owner. GIO calls it once, for a failed launch as well,
  // so the record is not leaked.
  auto launch = std::make_unique<Launch>(Launch{std::move(done)});
  g_app_info_launch_default_for_uri_async(uri.c_str(), owned.get(), nullptr, on_launched,
                                          launch.release());
}

// What is needed to open the folder if the file manager cannot show the item. It refers to nothing
// in the GtkPlatform, so the reply may arrive after that object is gone.
struct Reveal {
  std::string folder_uri;
  GObjectPtr<GAppLaunchContext> context;
  Platform::Done done;
};

// The bus connection is the source object of the call. Exactly one of two things happens to the
// completion: it is run here, or it moves on into launch_uri.
void on_revealed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  // The content of the reply does not matter, only that there is one. An error reply, an absent
  // service and a timeout all leave it null.
  if (reply != nullptr) {
    g_variant_unref(reply);
    deliver(reveal->done, std::nullopt);
    return;
  }
  // No file manager on the bus: open the folder instead.
  launch_uri(reveal->folder_uri, reveal->context.release(), std::move(reveal->done));
}

// Reports "dark" or "light", or nothing when GTK has no settings object because there is no
// default screen.
std::optional<std::string> theme_of_settings() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return std::nullopt;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &raw_name, nullptr);
  // g_object_get hands out a copy of the string, which has to be freed; it may also be null.
  GCharPtr name(raw_name);
  std::string theme = name ? name.get() : "";
  std::transform(theme.begin(), theme.end(), theme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The explicit preference wins; otherwise the end of the lower-cased name decides.
  // "Adwaita-dark" and "Adwaita:dark" count as dark, while "Darkish" does not.
  const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  return std::string(dark ? "dark" : "light");
}

// Converts with the factor of this monitor, not the window's: a geometry of 1920 by 1080 at scale
// 2 is reported as 3840 by 2160.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  // GDK may know neither string, so the model is tried first, then the manufacturer, and the name
  // is empty when both are null.
  info.name = model != nullptr ? model : (maker != nullptr ? maker : "");
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  info.position = {geometry.x * s, geometry.y * s};
  info.size = {geometry.width * s, geometry.height * s};
  info.work_area_position = {work.x * s, work.y * s};
  info.work_area_size = {work.width * s, work.height * s};
  info.scale_factor = s;
  return info;
}

}  // namespace

// One file chooser waiting for its answer. Its address is the user data of the signal, so the
// record lives behind a unique_ptr and must keep that address while it is connected.
struct GtkPlatform::Chooser {
  GtkPlatform* owner;
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(GtkFileChooser*, int)> on_response;
};

// One message box waiting for its answer. It holds no reference on the widget, so the "destroy"
// handler has to remove the record before the pointer goes stale.
struct GtkPlatform::Message {
  GtkPlatform* owner;
  GtkWidget* dialog;  // owned by GTK as a toplevel; destroyed when answered
  std::function<void(std::optional<std::size_t>)> done;
};

GtkPlatform::GtkPlatform(GtkWindow* window, WebKitWebView* view, bool developer_extras)
    : window_(retain(window)), view_(retain(view)), developer_extras_(developer_extras) {}

// Leaves developer_extras_ empty, which makes developer_extras_enabled read the web view's
// settings.
GtkPlatform::GtkPlatform(GtkWindow* window, WebKitWebView* view)
    : window_(retain(window)), view_(retain(view)) {}

GtkPlatform::~GtkPlatform() {
  // The lists are emptied into locals first, so nothing that runs while the dialogs are torn down
  // can change the list being walked.
  auto choosers = std::move(choosers_);
  for (auto& c : choosers) {
    g_signal_handlers_disconnect_by_data(c->dialog.get(), c.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(c->dialog.get()));
  }
  auto messages = std::move(messages_);
  for (auto& m : messages) {
    // Must come before the destroy, which emits "destroy" and would otherwise run
    // on_message_destroy in the middle of this destructor.
    g_signal_handlers_disconnect_by_data(m->dialog, m.get());
    gtk_widget_destroy(m->dialog);
  }
}

// The factor from GTK's application pixels to device pixels for the monitor the window is on.
int GtkPlatform::scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

// Returns a new reference that the caller has to release or pass on.
GAppLaunchContext* GtkPlatform::new_launch_context() const {
  GdkAppLaunchContext* context =
      gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(window_.get())));
  // The time of the user's event lets the window manager give focus to the launched application.
  // Outside an event it is 0, which means the current time.
  gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
  clean_launch_environment(G_APP_LAUNCH_CONTEXT(context));
  return G_APP_LAUNCH_CONTEXT(context);
}

void GtkPlatform::open_uri(const std::string& uri, Done done) {
  launch_uri(uri, new_launch_context(), std::move(done));
}

Result<void> GtkPlatform::open_uri(const std::string& uri) {
  // The call below only borrows the context, so this reference is released here, unlike in the
  // asynchronous variant, where launch_uri takes it over.
  GObjectPtr<GAppLaunchContext> context(new_launch_context());
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw);
  GErrorPtr error(raw);
  if (ok) return {};
  return fail(error ? error->message : "launch failed");
}

// Asks the file manager over D-Bus to show the item in its folder. Opening just the folder is the
// fallback, taken here without a session bus and in on_revealed when the call fails.
void GtkPlatform::reveal_in_folder(const fs::path& path, Done done) {
  GCharPtr item_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GCharPtr folder_uri(g_filename_to_uri(path.parent_path().c_str(), nullptr, nullptr));
  // g_filename_to_uri refuses a path that is not absolute, so a relative one ends here with an
  // error.
  if (!item_uri || !folder_uri) {
    deliver(done, std::optional<std::string>("the path cannot be shown"));
    return;
  }
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) {
    launch_uri(folder_uri.get(), new_launch_context(), std::move(done));
    return;
  }
  // The launch context is made now although only the fallback uses it, because the user's event
  // and its timestamp are no longer current when the reply arrives.
  auto reveal = std::make_unique<Reveal>(Reveal{
      folder_uri.get(), GObjectPtr<GAppLaunchContext>(new_launch_context()), std::move(done)});
  // g_variant_new below consumes the builder, and the call takes over the floating variant, so
  // neither is freed here.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", item_uri.get());
  // The record now belongs to on_revealed, which also runs on an error or a timeout.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kDbusTimeoutMs, nullptr, on_revealed, reveal.release());
}

void GtkPlatform::run_chooser(GtkFileChooserNative* dialog,
                              std::function<void(GtkFileChooser*, int)> on_response) {
  // Takes over the reference from gtk_file_chooser_native_new. A native dialog is not a widget
  // that GTK keeps as a toplevel, so without this reference it would not stay alive.
  auto chooser = std::make_unique<Chooser>(
      Chooser{this, GObjectPtr<GtkFileChooserNative>(dialog), std::move(on_response)});
  g_signal_connect(dialog, "response", G_CALLBACK(&GtkPlatform::on_chooser_response),
                   chooser.get());
  // Stored before the dialog is shown, since on_chooser_response ignores a record it cannot find
  // in the list. Moving the unique_ptr leaves the record's address, already given to the signal,
  // unchanged.
  choosers_.push_back(std::move(chooser));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkPlatform::on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* chooser = static_cast<Chooser*>(data);
  auto& list = chooser->owner->choosers_;
  auto it = std::find_if(list.begin(), list.end(),
                         [chooser](const auto& c) { return c.get() == chooser; });
  if (it == list.end()) return;
  // Taken out of the list before the completion runs, so a completion that opens another dialog or
  // destroys the platform no longer meets this record. The owner is not touched after this step.
  std::unique_ptr<Chooser> mine = std::move(*it);
  list.erase(it);
  // The record dies at the end of this function, so no signal may keep its address.
  g_signal_handlers_disconnect_by_data(dialog, mine.get());
  deliver(mine->on_response, GTK_FILE_CHOOSER(dialog), static_cast<int>(response));
  // `mine` drops the last reference to the dialog, as GTK's own examples do in "response".
}

void GtkPlatform::show_save_dialog(const SaveDialogRequest& request,
                                   std::function<void(std::optional<fs::path>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.empty() ? "Save File" : request.title.c_str(),
                                  window_.get(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK itself asks before it accepts an existing file, so a returned path can name a file the
  // user agreed to replace.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  // The answer is a file system path, which a remote location may not have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, request.filters);
  place(chooser, request.folder, request.file_name, /*may_name=*/true);
  run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, int response) {
    // Cancelling, closing the dialog and a choice without a local path all reach the caller as an
    // empty optional.
    if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    GCharPtr file(gtk_file_chooser_get_filename(c));
    if (!file) return done(std::nullopt);
    done(fs::path(file.get()));
  });
}

void GtkPlatform::show_open_dialog(const OpenDialogRequest& request,
                                   std::function<void(std::vector<fs::path>)> done) {
  const auto action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = !request.title.empty() ? request.title.c_str()
                      : request.directory    ? "Select Folder"
                                             : "Open File";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, window_.get(), action, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Filters match file names and mean nothing when a folder is chosen.
  if (!request.directory) add_filters(chooser, request.filters);
  place(chooser, request.folder, request.file_name, /*may_name=*/false);
  run_chooser(dialog, [done = std::move(done)](GtkFileChooser* c, int response) {
    std::vector<fs::path> chosen;
    // Any other response leaves the list empty, so a cancelled dialog is not an error for the
    // caller.
    if (response == GTK_RESPONSE_ACCEPT) {
      // The list and its strings belong to the caller; each name is copied into a path of its own.
      GStringListPtr files(gtk_file_chooser_get_filenames(c));
      for (GSList* l = files.get(); l != nullptr; l = l->next) {
        chosen.emplace_back(static_cast<const char*>(l->data));
      }
    }
    done(std::move(chosen));
  });
}

void GtkPlatform::show_message_dialog(const MessageRequest& request,
                                      std::function<void(std::optional<std::size_t>)> done) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (request.kind == MessageKind::warning) type = GTK_MESSAGE_WARNING;
  if (request.kind == MessageKind::error) type = GTK_MESSAGE_ERROR;
  // The message is passed as an argument and not as the format, because a percent sign in it would
  // otherwise be read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(
      window_.get(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type, GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // The index of a button is its response id: the third one answers 2. GTK's own responses are
  // negative, so the two cannot be confused.
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(request.buttons[i]).c_str(),
                          static_cast<gint>(i));
  }
  // The Enter key picks the first button, whose id is 0. With no buttons there is nothing that id
  // could name.
  if (!request.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

  auto message = std::make_unique<Message>(Message{this, dialog, std::move(done)});
  // Both signals carry the same record. Whichever comes first removes it, so the completion runs
  // at most once.
  g_signal_connect(dialog, "response", G_CALLBACK(&GtkPlatform::on_message_response),
                   message.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(&GtkPlatform::on_message_destroy), message.get());
  messages_.push_back(std::move(message));
  gtk_widget_show(dialog);
}

void GtkPlatform::on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* message = static_cast<Message*>(data);
  auto& list = message->owner->messages_;
  auto it = std::find_if(list.begin(), list.end(),
                         [message](const auto& m) { return m.get() == message; });
  if (it == list.end()) return;
  std::unique_ptr<Message> mine = std::move(*it);
  list.erase(it);
  // This cuts the "destroy" handler as well. The gtk_widget_destroy below would otherwise run
  // on_message_destroy, which goes through the record to an owner the completion may have
  // destroyed.
  g_signal_handlers_disconnect_by_data(dialog, mine.get());
  std::optional<std::size_t> pressed;
  // Response 2 means the third button. Closing the dialog arrives as a negative id such as
  // GTK_RESPONSE_DELETE_EVENT and leaves the optional empty.
  if (response >= 0) pressed = static_cast<std::size_t>(response);
  deliver(mine->done, pressed);
  // A response alone does not close a GTK dialog.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void GtkPlatform::on_message_destroy(GtkWidget*, gpointer data) {
  // Destroyed without an answer (its parent went away): drop the pending completion.
  auto* message = static_cast<Message*>(data);
  auto& list = message->owner->messages_;
  list.remove_if([message](const auto& m) { return m.get() == message; });
}

// Starts from what GtkWindow knows and refines it from the GdkWindow, which exists only once the
// window is realized.
WindowState GtkPlatform::window_state() const {
  GtkWindow* w = window_.get();
  GtkWidget* widget = GTK_WIDGET(w);
  const int s = scale();
  WindowState st;
  const char* title = gtk_window_get_title(w);
  st.title = title != nullptr ? title : "";
  st.scale_factor = s;
  int width = 0;
  int height = 0;
  gtk_window_get_size(w, &width, &height);
  st.inner_size = {width * s, height * s};
  st.outer_size = st.inner_size;
  int x = 0;
  int y = 0;
  gtk_window_get_position(w, &x, &y);
  st.outer_position = {x * s, y * s};
  st.inner_position = st.outer_position;
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    GdkRectangle frame{};
    // The frame includes the window manager's decorations, while the origin is the corner of the
    // content. With a frame at y 100 and an origin at y 137, the title bar takes 37 application
    // pixels.
    gdk_window_get_frame_extents(gdk, &frame);
    st.outer_position = {frame.x * s, frame.y * s};
    st.outer_size = {frame.width * s, frame.height * s};
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    st.inner_position = {ox * s, oy * s};
    const GdkWindowState state = gdk_window_get_state(gdk);
    st.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    st.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    st.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  st.maximized = gtk_window_is_maximized(w) != FALSE;
  st.focused = gtk_window_is_active(w) != FALSE;
  // GTK still calls an iconified window visible, so the minimized flag read above is needed first.
  st.visible = gtk_widget_is_visible(widget) != FALSE && !st.minimized;
  st.decorated = gtk_window_get_decorated(w) != FALSE;
  st.resizable = gtk_window_get_resizable(w) != FALSE;
  // Not asked of GTK: maximizable follows resizable, and minimizable below is fixed at true.
  st.maximizable = st.resizable;
  st.minimizable = true;
  st.closable = gtk_window_get_deletable(w) != FALSE;
  st.enabled = gtk_widget_get_sensitive(widget) != FALSE;
  st.theme = theme_of_settings();
  return st;
}

std::vector<MonitorInfo> GtkPlatform::monitors() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  std::vector<MonitorInfo> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_info(m));
  }
  return out;
}

std::optional<MonitorInfo> GtkPlatform::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  // A window that is not realized has no GdkWindow and so no monitor of its own; the primary one
  // answers instead.
  GdkMonitor* m = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (m == nullptr) return primary_monitor();
  return monitor_info(m);
}

std::optional<MonitorInfo> GtkPlatform::primary_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // A display need not name a primary monitor, as on Wayland. The first one then takes its place,
  // and only a display without monitors gives an empty result.
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) {
    m = gdk_display_get_monitor(display, 0);
  }
  if (m == nullptr) return std::nullopt;
  return monitor_info(m);
}

std::optional<Point> GtkPlatform::cursor_position() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // A seat can lack a pointer, for example with touch input alone, and then there is no position
  // to report.
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int s = scale();
  return Point{x * s, y * s};
}

namespace {

// Whether the body must be sent as markup. GLib's own freedesktop backend passes the body as it
// is, and servers that announce "body-markup" read it as markup; GLib takes that backend when it
// is named in GNOTIFICATION_BACKEND, or outside a sandbox when no org.gtk.Notifications service
// runs. Worked out once per run, at the first notification.
bool body_is_markup(GDBusConnection* bus) {
  // The static keeps the first answer, so the bus given to later calls is not looked at.
  static const bool markup = [bus] {
    const char* forced = g_getenv("GNOTIFICATION_BACKEND");
    if (forced != nullptr && *forced != '\0' && std::string_view(forced) != "freedesktop") {
      return false;
    }
    // With "freedesktop" named in the variable, the search for other backends is skipped and the
    // server's capabilities decide at once.
    if (forced == nullptr || *forced == '\0') {
      if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP") != nullptr) {
        return false;
      }
      // Asks the bus daemon itself, which does not start the service. The call blocks for up to
      // one second, and a failure counts as no owner.
      GVariant* owner = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.gtk.Notifications"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (owner != nullptr) {
        gboolean has_owner = FALSE;
        g_variant_get(owner, "(b)", &has_owner);
        g_variant_unref(owner);
        if (has_owner) return false;
      }
    }
    GVariant* caps = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // Unknown: escaping costs at most a visible "&amp;" on a server that reads no markup.
    if (caps == nullptr) return true;
    bool found = false;
    GVariantIter* iter = nullptr;
    const char* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    // "&s" borrows each string from caps, so caps may be released only after the loop.
    while (g_variant_iter_loop(iter, "&s", &cap))
      found = found || std::string_view(cap) == "body-markup";
    g_variant_iter_free(iter);
    g_variant_unref(caps);
    return found;
  }();
  return markup;
}

}  // namespace

// Sent through the application, so the desktop shows the application's name and icon and hands
// activations back to its "open-notification" action with the target.
void GtkPlatform::show_notification(const NotificationRequest& request, Done done) {
  GtkApplication* app = gtk_window_get_application(window_.get());
  // Registration is tested first because GApplication has a bus connection to give only after it.
  if (app == nullptr || !g_application_get_is_registered(G_APPLICATION(app)) ||
      g_application_get_dbus_connection(G_APPLICATION(app)) == nullptr) {
    return done(std::string("no session bus to reach the desktop's notification service"));
  }
  GObjectPtr<GNotification> notification(g_notification_new(request.title.c_str()));
  if (!request.body.empty()) {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
    // Escaping only where markup is read keeps a body such as "a < b" intact on both kinds of
    // server.
    const std::string body = body_is_markup(bus) ? escape_body_markup(request.body) : request.body;
    g_notification_set_body(notification.get(), body.c_str());
  }
  GObjectPtr<GIcon> icon(g_themed_icon_new(config::kAppId));
  g_notification_set_icon(notification.get(), icon.get());
  g_notification_set_priority(notification.get(), request.urgent ? G_NOTIFICATION_PRIORITY_URGENT
                                                                 : G_NOTIFICATION_PRIORITY_NORMAL);
  // The target is the string parameter of the action, so the application's action has to take a
  // string.
  g_notification_set_default_action_and_target(notification.get(), "app.open-notification", "s",
                                               request.target.c_str());
  // A notification with an id already in use replaces the earlier one, and withdraw_notification
  // needs the same id. The call returns no result, so the success reported next means handed over,
  // not shown.
  g_application_send_notification(G_APPLICATION(app), request.id.c_str(), notification.get());
  done(std::nullopt);
}

void GtkPlatform::withdraw_notification(const std::string& id) {
  GtkApplication* app = gtk_window_get_application(window_.get());
  // Without an application or a bus there is no way to reach the notification service, so the
  // request is dropped silently.
  if (app == nullptr || g_application_get_dbus_connection(G_APPLICATION(app)) == nullptr) return;
  g_application_withdraw_notification(G_APPLICATION(app), id.c_str());
}

// Both calls are requests to the window manager, so window_state may show the old value until it
// has acted.
void GtkPlatform::toggle_maximize() {
  GtkWindow* w = window_.get();
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
}

Point GtkPlatform::webview_position() const {
  int x = 0;
  int y = 0;
  // Maps the view's top left corner into the window. Before both widgets are realized nothing is
  // stored, and the result stays at 0, 0.
  gtk_widget_translate_coordinates(GTK_WIDGET(view_.get()), GTK_WIDGET(window_.get()), 0, 0, &x,
                                   &y);
  const int s = scale();
  return {x * s, y * s};
}

Extent GtkPlatform::webview_size() const {
  GtkWidget* view = GTK_WIDGET(view_.get());
  const int s = scale();
  return {gtk_widget_get_allocated_width(view) * s, gtk_widget_get_allocated_height(view) * s};
}

bool GtkPlatform::developer_extras_enabled() const {
  // The choice given to the constructor outranks the settings, even when it is false.
  if (developer_extras_) return *developer_extras_;
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  return settings != nullptr && webkit_settings_get_enable_developer_extras(settings);
}

void GtkPlatform::toggle_devtools() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (inspector == nullptr) return;
  // The inspector has a web view of its own only while it is open, which makes this the test for
  // closing or showing it.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace qb::services
