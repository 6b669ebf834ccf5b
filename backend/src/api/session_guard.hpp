#pragma once
// Who is calling: the bearer token of "Authorization", or else the session cookie set by the
// browser sign-in. Token renewal happens here, on successful answers only, so a client never
// loses its session to a renewed token that arrived on an error it ignores.

#include <functional>
#include <optional>
#include <string>

#include "account/sessions.hpp"
#include "api/services.hpp"
#include "http/message.hpp"

namespace qb::api {

inline constexpr const char* kSessionCookie = "quorbell_session";

struct Caller {
  account::ActiveSession session;
  std::string token;
  bool via_cookie = false;
};

std::optional<Caller> authenticate(const Services& services, const http::Request& req);

enum class Renewal { Allowed, Never };

// Runs `handler` for a signed-in caller, answers 401 otherwise.
http::Response signed_in(const Services& services, const http::Request& req,
                         const std::function<http::Response(const Caller&)>& handler,
                         Renewal renewal = Renewal::Allowed);

std::string session_cookie(const std::string& token);
std::string cleared_session_cookie();

// Refusals of the account layer as JSON errors.
http::Response account_error(const account::AccountError& e);

}  // namespace qb::api
