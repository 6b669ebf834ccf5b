#pragma once
// The script the shell injects at document start into the application's top frame. It defines
// the bridge object `window.__QUORBELL__` and switches on link interception.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::bridge {

// Name of the script-message handler the bridge posts to.
inline constexpr const char* kMessageHandler = "quorbell";

// The script with the run's caller key built in. The key stays inside the script's closure,
// so frames other than the application's top frame cannot produce it.
std::string bridge_script(std::string_view caller_key);

// A JavaScript statement that hands one event message to a callback registered by the page.
std::string callback_script(std::uint64_t handler, const std::string& message_json);

}  // namespace qb::bridge
