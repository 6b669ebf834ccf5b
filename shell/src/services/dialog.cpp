/*
 * Turns the interface's save, open and message requests into platform dialogs and their outcomes
 * into replies. Each handler reads its arguments first, with problems collecting on `in`, and
 * refuses before a dialog appears. The reply then moves into the platform callback, which answers
 * with the picked paths or the pressed label. Picked paths join the file-system scope before the
 * answer goes out. The platform and the directories are held by reference, so they must outlive
 * the handlers.
 */
#include "services/dialog.hpp"

#include <system_error>
#include <utility>

#include "bridge/router.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Fields;
using bridge::Outcome;
using bridge::Reply;
namespace fs = std::filesystem;

// An empty result can mean no filters or a refusal, so callers must test `in` afterwards.
std::vector<FileFilter> read_filters(Args& in, const nlohmann::json& options) {
  std::vector<FileFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) {
    in.invalid("options", "filters: " + bridge::invalid_type_reason(*it, "a sequence"));
    return {};
  }
  for (const auto& item : *it) {
    Fields f(in, "options", item);
    if (!item.is_object()) {
      in.invalid("options", "filters: " + bridge::invalid_type_reason(item, "a map"));
      return {};
    }
    FileFilter filter;
    filter.name = f.string("name").value_or("");
    filter.extensions = f.string_list("extensions").value_or(std::vector<std::string>{});
    if (!in) return {};
    for (auto& ext : filter.extensions) {
      // Only one leading dot goes: ".tar.gz" becomes "tar.gz", while "*.png" stays as it is.
      if (ext.starts_with('.')) ext.erase(0, 1);
    }
    if (!filter.extensions.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

std::string string_of(const fs::path& p) { return p.string(); }

}  // namespace

void place_dialog(const std::string& default_path, const Dirs& dirs,
                  std::optional<fs::path>& folder, std::string& file_name) {
  folder.reset();
  file_name.clear();
  if (!dirs.download.empty()) folder = dirs.download;
  if (default_path.empty()) return;
  fs::path p(default_path);
  if (!p.is_absolute()) {
    if (dirs.download.empty()) {
      file_name = p.filename().string();
      return;
    }
    // With Downloads at /home/u/Downloads, "a/r.csv" becomes /home/u/Downloads/a/r.csv, which
    // gives folder /home/u/Downloads/a and name r.csv below.
    p = dirs.download / p;
  }
  std::error_code ec;
  // With the error code this does not throw; a path that is missing or cannot be examined is split
  // into folder and suggested name.
  if (fs::is_directory(p, ec)) {
    folder = p;
    return;
  }
  folder = p.parent_path();
  file_name = p.filename().string();
}

std::vector<std::string> message_buttons(Args& in) {
  const auto ok_label = in.optional_string("okButtonLabel");
  const auto cancel_label = in.optional_string("cancelButtonLabel");
  const auto buttons = in.optional_value("buttons");
  if (buttons.is_string()) {
    const auto preset = buttons.get<std::string>();
    const std::string ok = ok_label.value_or("Ok");
    const std::string cancel = cancel_label.value_or("Cancel");
    // Custom labels reach only the presets that use them: "YesNo" ignores both, and "YesNoCancel"
    // takes just the cancel label.
    if (preset == "Ok") return {ok};
    if (preset == "OkCancel") return {ok, cancel};
    if (preset == "YesNo") return {"Yes", "No"};
    if (preset == "YesNoCancel") return {"Yes", "No", cancel};
    in.invalid("buttons", "unknown button set \"" + preset + "\"");
    return {};
  }
  if (buttons.is_object()) {
    Fields f(in, "buttons", buttons);
    const auto ok = f.string("ok");
    const auto yes = f.string("yes");
    const auto no = f.string("no");
    const auto cancel = f.string("cancel");
    if (!in) return {};
    std::vector<std::string> labels;
    // Either of yes and no selects this pair, and `ok` is then ignored: {yes: "Keep"} gives "Keep"
    // and "No".
    if (yes || no) {
      labels = {yes.value_or("Yes"), no.value_or("No")};
    } else {
      labels = {ok.value_or("Ok")};
    }
    // Cancel goes last because a dialog closed without a button press is answered with the last
    // label.
    if (cancel) labels.push_back(*cancel);
    return labels;
  }
  if (!buttons.is_null()) {
    in.invalid_type("buttons", buttons, "a string or a map");
    return {};
  }
  // Without `buttons`, a cancel button appears only when its label was given.
  std::vector<std::string> labels = {ok_label.value_or("Ok")};
  if (cancel_label) labels.push_back(*cancel_label);
  return labels;
}

void register_dialog(bridge::Router& router, Platform& platform, const Dirs& dirs,
                     std::weak_ptr<FsScope> scope) {
  router.add("plugin:dialog|save", [&platform, &dirs, scope](const Call& call, Reply reply) {
    Args in(call);
    const auto options = in.optional_object("options");
    Fields f(in, "options", options);
    SaveDialogRequest request;
    request.title = f.string("title").value_or("");
    const auto default_path = f.string("defaultPath").value_or("");
    request.filters = read_filters(in, options);
    if (!in) return reply(Outcome::failure(in.error()));
    place_dialog(default_path, dirs, request.folder, request.file_name);

    platform.show_save_dialog(request,
                              [reply = std::move(reply), scope](std::optional<fs::path> chosen) {
                                if (!chosen) return reply(Outcome::success());
                                // The scope is widened before the reply, so the interface can
                                // write the file as soon as it has the path. If the scope is gone,
                                // the path is still answered, without a grant.
                                if (auto s = scope.lock()) s->allow_file(*chosen);
                                reply(Outcome::success(string_of(*chosen)));
                              });
  });

  router.add("plugin:dialog|open", [&platform, &dirs, scope](const Call& call, Reply reply) {
    Args in(call);
    const auto options = in.optional_object("options");
    Fields f(in, "options", options);
    OpenDialogRequest request;
    request.title = f.string("title").value_or("");
    const auto default_path = f.string("defaultPath").value_or("");
    request.multiple = f.boolean("multiple").value_or(false);
    request.directory = f.boolean("directory").value_or(false);
    const bool recursive = f.boolean("recursive").value_or(false);
    request.filters = read_filters(in, options);
    if (!in) return reply(Outcome::failure(in.error()));
    place_dialog(default_path, dirs, request.folder, request.file_name);

    platform.show_open_dialog(
        request, [reply = std::move(reply), scope, recursive, directory = request.directory,
                  multiple = request.multiple](std::vector<fs::path> chosen) {
          // An empty choice is a cancelled dialog; returning here also keeps front() below valid.
          if (chosen.empty()) return reply(Outcome::success());
          if (auto s = scope.lock()) {
            for (const auto& p : chosen) {
              if (directory) {
                s->allow_directory(p, recursive);
              } else {
                s->allow_file(p);
              }
            }
          }
          // `multiple` decides the shape of the answer, not the number picked: one file with
          // `multiple` set is still a list.
          if (!multiple) return reply(Outcome::success(string_of(chosen.front())));
          nlohmann::json list = nlohmann::json::array();
          for (const auto& p : chosen) list.push_back(string_of(p));
          reply(Outcome::success(std::move(list)));
        });
  });

  router.add("plugin:dialog|message", [&platform](const Call& call, Reply reply) {
    Args in(call);
    MessageRequest request;
    request.message = in.string("message");
    request.title = in.optional_string("title").value_or("Quorbell");
    const auto kind = in.optional_string("kind").value_or("info");
    request.buttons = message_buttons(in);
    if (in) {
      if (kind == "info") {
        request.kind = MessageKind::info;
      } else if (kind == "warning") {
        request.kind = MessageKind::warning;
      } else if (kind == "error") {
        request.kind = MessageKind::error;
      } else {
        in.invalid("kind", "expected \"info\", \"warning\" or \"error\"");
      }
    }
    if (!in) return reply(Outcome::failure(in.error()));

    // The callback needs its own labels, since `request` ends with this handler.
    auto labels = request.buttons;
    platform.show_message_dialog(request, [reply = std::move(reply), labels = std::move(labels)](
                                              std::optional<std::size_t> pressed) {
      // No press or an index out of range selects the last label: for Yes, No, Cancel that is
      // index 2. The subtraction cannot wrap, because message_buttons() returns an empty list only
      // after recording a refusal, and that ended the handler above.
      const std::size_t index = pressed && *pressed < labels.size() ? *pressed : labels.size() - 1;
      reply(Outcome::success(labels[index]));
    });
  });
}

}  // namespace qb::services
