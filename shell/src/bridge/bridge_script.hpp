#pragma once
// The scripts the shell injects at document start into the application's top frame.
//
// The bridge is split over two script worlds. The page's own world gets `window.__QUORBELL__`
// (invoke, callbacks, link interception); it holds no secret and can reach no message handler
// that answers calls. A private world, which page script cannot enter, holds the run's caller
// key and the only handler that answers. The two meet through DOM events on the document:
// "quorbell:call" carries a request out of the page, "quorbell:answer" carries the outcome back.
// Frames other than the top one get neither script, and the page world's handler refuses every
// message, so a call from an iframe fails whatever it sends.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb::bridge {

// The script world that holds the key and the answering handler.
inline constexpr const char* kBridgeWorld = "quorbell-bridge";
// The answering handler, registered in kBridgeWorld only.
inline constexpr const char* kBridgeHandler = "quorbellBridge";
// The handler visible to page script (in every frame). It refuses every message.
inline constexpr const char* kPageHandler = "quorbell";

// The page world's script: defines `window.__QUORBELL__` and switches on link interception.
std::string page_script();

// The private world's script with the run's caller key built in.
std::string bridge_world_script(std::string_view caller_key);

// A JavaScript statement that hands one event message to a callback registered by the page.
std::string callback_script(std::uint64_t handler, const std::string& message_json);

}  // namespace qb::bridge
