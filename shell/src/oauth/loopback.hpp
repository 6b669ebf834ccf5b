#pragma once
// The shell's own command `google_oauth_loopback`: receives Google's sign-in redirect on a
// loopback port and hands the authorization code to the interface.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "result.hpp"

namespace qb::oauth {

inline constexpr const char* kLoopbackCommand = "google_oauth_loopback";
inline constexpr const char* kSignInScope = "openid email profile";

// How long the receiver waits for the browser to come back. Signing in may involve choosing an
// account, a password and a second factor, so this is generous; the interface stays in its
// waiting state until the command ends. Ends with
// "Did not receive Google callback: timed out after 600 seconds".
inline constexpr std::chrono::milliseconds kDefaultAcceptLimit = std::chrono::minutes(10);
// How long the accepted connection may stay silent before the request counts as not received.
inline constexpr std::chrono::milliseconds kDefaultReadTimeout = std::chrono::seconds(15);

// Opens `url` in the system browser; returns the reason when it could not.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;

// What the command needs from the application.
struct LoopbackEnv {
  // Called on the caller's thread, before the command returns.
  BrowserOpener open_browser;
  // Presents the window `main` if it exists. Only ever run through `post_to_main`.
  std::function<void()> focus_main_window;
  // Runs a function on the main thread; callable from any thread. The reply and the focus request
  // are delivered through it. When empty they run on the thread that produced them.
  std::function<void(std::function<void()>)> post_to_main;
  std::chrono::milliseconds accept_limit = kDefaultAcceptLimit;
  std::chrono::milliseconds read_timeout = kDefaultReadTimeout;
};

// The command's result, in the interface's field order.
struct GoogleLoopbackCallback {
  std::string code;
  std::string redirect_uri;
};
nlohmann::ordered_json to_json(const GoogleLoopbackCallback& callback);

// "http://127.0.0.1:{port}/callback".
std::string redirect_uri_for_port(std::uint16_t port);

// The authorization request: `endpoint` with client_id, redirect_uri, response_type, scope,
// code_challenge, code_challenge_method, access_type and prompt, in that order, each value
// percent-encoded.
std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view code_challenge);

// The bridge handler. Checks `clientId` and `codeChallenge`, binds the listener, opens the
// browser, and then waits for the redirect on a worker thread of its own, so the caller's thread
// is never blocked. `reply` is called exactly once, through `env.post_to_main`. The worker is
// detached: a process that ends while it waits simply takes it along.
void run_google_oauth_loopback(const bridge::Call& call, bridge::Reply reply, LoopbackEnv env);

}  // namespace qb::oauth
