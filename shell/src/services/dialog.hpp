#pragma once
// Save, open and message dialogs. A path the user picks becomes part of the file-system scope
// for the rest of the run, so the interface can then write the file it asked a name for.
//
//   save    {options: {title?, defaultPath?, filters?: [{name, extensions}]}}
//           -> the chosen absolute path, or null when cancelled
//   open    {options: {title?, defaultPath?, filters?, multiple?, directory?, recursive?}}
//           -> null, a path, or a list of paths when `multiple`
//   message {message, title?, kind?: "info"|"warning"|"error",
//            buttons?: "Ok"|"OkCancel"|"YesNo"|"YesNoCancel"|{ok, cancel}|{yes, no, cancel},
//            okButtonLabel?, cancelButtonLabel?}
//           -> the label of the pressed button; closing the dialog counts as the last button

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "services/dirs.hpp"
#include "services/fs_scope.hpp"
#include "services/platform.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

// Where a dialog opens and what name it suggests, from `defaultPath`: a bare name or a
// relative path opens in the Downloads folder, an absolute path in its folder (or in itself
// when it is an existing folder).
void place_dialog(const std::string& default_path, const Dirs& dirs,
                  std::optional<std::filesystem::path>& folder, std::string& file_name);

// The button labels of a message dialog from its arguments; refusals are recorded on `in`.
std::vector<std::string> message_buttons(bridge::Args& in);

// The scope is held weakly: a dialog that completes after the services are gone still answers.
void register_dialog(bridge::Router& router, Platform& platform, const Dirs& dirs,
                     std::weak_ptr<FsScope> scope);

}  // namespace qb::services
