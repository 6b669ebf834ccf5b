/*
 * Turns a request's bearer token or session cookie into a caller, runs the endpoint's handler for
 * it and renews the token on the way out. signed_in asks authenticate first, answers 401 without
 * running the handler when that yields nothing, and adds token headers only after the handler has
 * succeeded. The via_cookie flag set during the lookup later decides whether a renewed token also
 * goes out as a cookie.
 */
#include "api/session_guard.hpp"

#include "config.hpp"
#include "http/errors.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;

std::optional<Caller> authenticate(const Services& s, const Request& req) {
  Caller caller;
  if (auto auth = req.header("authorization")) {
    // An Authorization header of another scheme ends the attempt; the cookie is not tried. The
    // prefix is seven characters long, so "Bearer abc" leaves "abc".
    if (!text::starts_with_icase(*auth, "bearer ")) return std::nullopt;
    caller.token = text::trim(auth->substr(7));
  } else if (auto cookie = req.cookie(kSessionCookie)) {
    // A cookie rides along with cross-site requests too: a request that names an origin this
    // service does not trust is not signed in by it, whatever its method.
    auto origin = req.header("origin");
    if (origin && !s.cors.allows(*origin) && *origin != s.settings.public_url) {
      return std::nullopt;
    }
    caller.token = *cookie;
    caller.via_cookie = true;
  } else {
    return std::nullopt;
  }
  auto now = s.clock.now_ms();
  auto session = s.store.read(
      [&](store::Database& db) { return account::find_session(db, caller.token, now); });
  if (!session) return std::nullopt;
  caller.session = *session;
  return caller;
}

Response signed_in(const Services& s, const Request& req,
                   const std::function<Response(const Caller&)>& handler, Renewal renewal) {
  auto caller = authenticate(s, req);
  if (!caller) {
    return http::error_response(401, "UNAUTHORIZED",
                                "Your session has ended. Please sign in again.");
  }
  Response res = handler(*caller);
  // An exception from the handler skips renewal too, as it leaves this function before this point.
  if (!res.ok() || renewal == Renewal::Never) return res;
  auto now = s.clock.now_ms();
  if (account::renewal_due(caller->session, now)) {
    auto fresh = s.store.write(
        [&](store::Database& db) { return account::renew_session(db, caller->session, now); });
    res.headers.set("set-auth-token", fresh.token);
    if (caller->via_cookie) res.headers.add("Set-Cookie", session_cookie(fresh.token));
  } else if (caller->via_cookie) {
    // A browser signed in by cookie learns its bearer token this way.
    res.headers.set("set-auth-token", caller->token);
  }
  return res;
}

std::string session_cookie(const std::string& token) {
  // Max-Age counts seconds, hence the division of the millisecond lifetime.
  return std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
         std::to_string(config::kSessionLifetime / 1000);
}

std::string cleared_session_cookie() {
  // Name and Path must match session_cookie, or the browser would keep the old cookie beside this
  // one.
  return std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
}

Response account_error(const account::AccountError& e) {
  auto res = http::error_response(e.status(), e.code(), e.what());
  if (e.retry_after_s() > 0) res.headers.set("Retry-After", std::to_string(e.retry_after_s()));
  return res;
}

}  // namespace qb::api
