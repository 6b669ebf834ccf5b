#pragma once
// The allowed-command table: which bridge operations the interface may call, from which window,
// and the refusal texts the interface relies on.

#include <span>
#include <string>
#include <string_view>

namespace qb::bridge::acl {

// Label of the one window every table operation is bound to.
inline constexpr std::string_view kMainWindow = "main";
// The shell's own command; allowed to the main window without a table entry.
inline constexpr std::string_view kOwnCommand = "google_oauth_loopback";

enum class Verdict {
  allowed,      // in the table (or the own command) and called from the main window
  not_allowed,  // a known operation outside the table, or a call from another window
  not_found,    // nothing of that name exists
};

Verdict check(std::string_view command, std::string_view window);

// True for operations of the table and for the own command.
bool in_table(std::string_view command);
// True for every operation the shell knows of, allowed or not.
bool is_known(std::string_view command);

// Every operation of the table, in table order ("plugin:store|get", ...).
std::span<const std::string> table();

std::string not_found_message(std::string_view command);
std::string not_allowed_message(std::string_view command);
// For table operations that have no meaning in this shell (tray icons, native menus, ...).
std::string unsupported_message(std::string_view command);

}  // namespace qb::bridge::acl
