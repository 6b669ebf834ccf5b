#pragma once
// Fixed settings of the service and of its simulated outside parties (see README).

#include <cstdint>

#include "util/clock.hpp"

namespace qb::config {

inline constexpr const char* kAppOrigin = "quorbell-ui://app";
inline constexpr const char* kDeepLinkScheme = "quorbell";
inline constexpr const char* kDefaultListen = "127.0.0.1:8731";

// Sessions. A token is valid for kSessionLifetime after it was issued. A successful request made
// with a token older than kRenewAfter is answered with a fresh token in "set-auth-token"; the
// older token keeps working for kRenewGrace so that requests already in flight do not fail.
inline constexpr std::int64_t kSessionLifetime = 30 * kDay;
inline constexpr std::int64_t kRenewAfter = 1 * kDay;
inline constexpr std::int64_t kRenewGrace = 2 * kMinute;

// Links sent by e-mail and other one-time tokens.
inline constexpr std::int64_t kVerifyEmailLifetime = 24 * kHour;
inline constexpr std::int64_t kResetPasswordLifetime = 1 * kHour;
inline constexpr std::int64_t kSignInLinkLifetime = 10 * kMinute;
inline constexpr std::int64_t kOAuthStateLifetime = 10 * kMinute;

// Failed sign-ins. Past the free failures every further one closes the account (or the client
// address) for a delay that starts at kSignInFirstDelay and doubles up to kSignInLongestDelay.
// A client address covers every account tried from it, so it gets more free failures.
inline constexpr int kSignInFreeFailuresPerAccount = 5;
inline constexpr int kSignInFreeFailuresPerClient = 30;
inline constexpr std::int64_t kSignInFirstDelay = 1 * kSecond;
inline constexpr std::int64_t kSignInLongestDelay = 15 * kMinute;
inline constexpr std::int64_t kSignInForgetAfter = 1 * kHour;

// Verification and reset mails to one address, within any hour.
inline constexpr int kMailPerAddressPerHour = 5;

inline constexpr std::size_t kPasswordMin = 8;
inline constexpr std::size_t kPasswordMax = 128;
inline constexpr std::size_t kNameMax = 100;
inline constexpr std::size_t kEmailMax = 254;

inline constexpr int kIncludedMinutes = 150;

// The simulated Google identity provider. The identifiers keep Google's client-identifier shape
// (the reversed form is the mobile redirect scheme), and say that they are local.
namespace google {
inline constexpr const char* kPathPrefix = "/sim/google";
inline constexpr const char* kDesktopClientId = "quorbell-local-desktop.apps.googleusercontent.com";
inline constexpr const char* kDesktopClientSecret = "quorbell-local-desktop-secret";
inline constexpr const char* kIosClientId = "quorbell-local-ios.apps.googleusercontent.com";
inline constexpr const char* kAndroidClientId = "quorbell-local-android.apps.googleusercontent.com";
// The service's own client, for the browser variant where the service runs the exchange.
inline constexpr const char* kWebClientId = "quorbell-local-web.apps.googleusercontent.com";
inline constexpr const char* kWebClientSecret = "quorbell-local-web-secret";
inline constexpr std::int64_t kCodeLifetime = 5 * kMinute;
inline constexpr std::int64_t kIdTokenLifetime = 1 * kHour;
}  // namespace google

}  // namespace qb::config
