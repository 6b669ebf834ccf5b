// /api/auth/...: e-mail and Google sign-in, sign-up, password reset and change, one-time-token
// sign-in, profile name, Google linking, sign-out, and the Google browser callback.

#include "account/oauth_states.hpp"
#include "account/one_time_tokens.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "config.hpp"
#include "http/errors.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr http::RouteOptions kSmall{.max_body = 16 * 1024};
// Routes that hash or check a password run on the password pool.
constexpr http::RouteOptions kPassword{.max_body = 16 * 1024, .pool = http::Pool::Passwords};
// The handlers behind these options still call signed_in themselves, which is where they get their
// caller.
constexpr http::RouteOptions kSignedIn{.max_body = 16 * 1024, .session = true};
constexpr http::RouteOptions kSignedInPassword{
    .max_body = 16 * 1024, .session = true, .pool = http::Pool::Passwords};

// The token goes out twice, in the body and in the set-auth-token header. The header suits clients
// that read it there without parsing the JSON.
Response signed_in_answer(const account::SignedIn& s, json extra = json::object()) {
  json body = {
      {"redirect", false}, {"token", s.session.token}, {"user", account::user_json(s.user)}};
  // A key in extra replaces a standard one of the same name, so extras must not reuse redirect,
  // token or user by accident.
  body.update(extra);
  auto res = Response::json(body);
  res.headers.set("set-auth-token", s.session.token);
  return res;
}

// Runs an account operation; its refusals become JSON errors.
template <class F>
Response guarded(F&& f) {
  // Only AccountError is turned into an answer here; other exceptions pass on to the caller.
  try {
    return f();
  } catch (const account::AccountError& e) {
    return account_error(e);
  }
}

void require_google(const json& body) {
  if (http::string_field(body, "provider") != "google") {
    throw http::HttpError(400, "PROVIDER_NOT_FOUND", "This sign-in provider is not supported.");
  }
}

// The ID token of `idToken`: the identity-token record, or the bare token.
std::optional<std::string> id_token_of(const json& body) {
  // Absent or null means the client has no ID token, and the callers then start the browser flow.
  // A value of another shape, such as a number or an object without a token, is refused with 400
  // instead of silently switching flows.
  auto it = body.find("idToken");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object()) {
    auto token = http::optional_string_field(*it, "token");
    if (token) return token;
  }
  throw http::HttpError(400, "VALIDATION_ERROR", "idToken must hold the Google ID token.");
}

// Callers run this outside guarded or before the account step, so a token that fails verification
// ends in 401 and no account is looked up or created.
sim::GoogleIdentity verified_identity(const Services& s, const std::string& token) {
  auto identity = s.google.verify_id_token(token);
  if (!identity) {
    throw http::HttpError(401, "INVALID_ID_TOKEN",
                          "Google sign-in could not be verified. Please try again.");
  }
  return *identity;
}

// The origin (scheme://host[:port]) of an absolute URL, or "".
std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  // A URL without "://", or with nothing before it, has no origin; resolve_callback treats the
  // empty result as not trusted.
  if (scheme == std::string::npos || scheme == 0) return {};
  // The search starts after "://" so that its own slashes do not end the origin. For an https URL
  // the separator is at index 5 and the search starts at index 8. Without a path, query or
  // fragment, end is npos and the whole URL is the origin.
  auto end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

// Where a browser sign-in may send the user back: paths of the calling document's origin, or
// absolute URLs of origins this service trusts.
std::string resolve_callback(const Services& s, const Request& req, const std::string& url) {
  auto trusted = [&](const std::string& origin) {
    return !origin.empty() && (s.cors.allows(origin) || origin == s.settings.public_url);
  };
  // A path has a single leading slash. Browsers read "//host" and "/\host" as naming another host,
  // so those skip this branch and must pass the origin test below.
  if (url.size() >= 1 && url[0] == '/' && (url.size() < 2 || (url[1] != '/' && url[1] != '\\'))) {
    auto origin = req.header("origin");
    // The Origin header is used only if it is trusted; when it is missing or unknown, the path is
    // put on the service's public URL.
    std::string base = origin && trusted(*origin) ? *origin : s.settings.public_url;
    return base + url;
  }
  if (trusted(origin_of(url)) && url.find_first_of("\r\n") == std::string::npos) return url;
  throw http::HttpError(400, "INVALID_CALLBACK_URL", "The callback URL is not allowed.");
}

// Starts the browser variant: the service is the OAuth client and the user comes back to
// /api/auth/callback/google.
Response start_browser_flow(const Services& s, const Request& req, const json& body,
                            const std::string& action, std::optional<std::string> user_id) {
  auto callback = http::string_field(body, "callbackURL");
  if (callback.empty()) {
    throw http::HttpError(400, "VALIDATION_ERROR", "Send idToken or callbackURL.");
  }
  auto error_callback = http::string_field(body, "errorCallbackURL");
  // Both URLs are resolved before the state is saved, so a refused one leaves no row behind.
  // google_callback later redirects to them as stored.
  std::string done = resolve_callback(s, req, callback);
  // Without a separate error URL, failures go to the success URL with an error parameter added.
  std::string failed = error_callback.empty() ? done : resolve_callback(s, req, error_callback);
  // The state is the key under which the callback finds this attempt again.
  std::string state = crypto::random_token(24);
  // The verifier stays in the saved state and only its hash goes into the URL; the callback sends
  // the verifier itself when it exchanges the code.
  std::string verifier = crypto::random_token(32);
  auto now = s.clock.now_ms();
  s.store.write([&](store::Database& db) {
    account::save_oauth_state(db, state, {action, user_id, verifier, done, failed}, now,
                              config::kOAuthStateLifetime);
  });
  std::string url = s.google.authorization_endpoint();
  url = text::add_query(url, "client_id", config::google::kWebClientId);
  // google_callback must send the same redirect_uri in the exchange, because OAuth compares the
  // two; change both together.
  url = text::add_query(url, "redirect_uri", s.settings.public_url + "/api/auth/callback/google");
  url = text::add_query(url, "response_type", "code");
  url = text::add_query(url, "scope", "openid email profile");
  url = text::add_query(url, "state", state);
  url = text::add_query(url, "code_challenge", crypto::base64url_encode(crypto::sha256(verifier)));
  url = text::add_query(url, "code_challenge_method", "S256");
  url = text::add_query(url, "prompt", "select_account");
  auto hint = http::string_field(body, "loginHint");
  if (!hint.empty()) url = text::add_query(url, "login_hint", text::trim(hint));
  // The URL is returned as JSON and not as an HTTP redirect, so the client has to navigate to it.
  return Response::json({{"url", url}, {"redirect", true}});
}

Response google_callback(const Services& s, const Request& req) {
  auto q = req.query();
  auto now = s.clock.now_ms();
  // The state is taken before anything else because it holds the URLs for the later redirects.
  // Without it there is nowhere known to send the user, hence the plain page.
  auto state = s.store.write(
      [&](store::Database& db) { return account::take_oauth_state(db, q["state"], now); });
  if (!state) {
    return Response::html(
        "<!doctype html><title>Sign-in expired</title><p>This Google sign-in attempt has expired "
        "or was already used. Return to Quorbell and try again.</p>",
        400);
  }
  auto fail = [&](std::string code) {
    return Response::redirect(text::add_query(state->error_callback_url, "error", code));
  };
  // Must match the action text passed by the link-social route; any other value is handled as a
  // sign-in.
  bool link = state->action == "link";
  // Only access_denied, the user declining, is passed on as it came; other provider errors become
  // one general code, so the client sees a small fixed set.
  if (q.count("error"))
    return fail(q["error"] == "access_denied" ? "access_denied" : "native_auth_failed");
  auto answer =
      s.google.exchange({{"grant_type", "authorization_code"},
                         {"code", q["code"]},
                         {"client_id", config::google::kWebClientId},
                         {"client_secret", config::google::kWebClientSecret},
                         {"code_verifier", state->code_verifier},
                         {"redirect_uri", s.settings.public_url + "/api/auth/callback/google"}});
  if (answer.status != 200) return fail(link ? "unable_to_link_account" : "native_auth_failed");
  auto identity = s.google.verify_id_token(answer.body.value("id_token", ""));
  if (!identity) return fail(link ? "unable_to_link_account" : "native_auth_failed");
  try {
    if (link) {
      // The account to link comes from the saved state, not from a cookie on this request, so the
      // link goes to the user who started the flow.
      if (!state->user_id) return fail("unable_to_link_account");
      s.accounts.link_google(*state->user_id, *identity);
      return Response::redirect(state->callback_url);
    }
    auto signed_in = s.accounts.sign_in_with_google(*identity);
    auto res = Response::redirect(state->callback_url);
    // The new session travels in a cookie, which keeps the token out of the redirect URL. Linking
    // sets none, since it creates no session.
    res.headers.add("Set-Cookie", session_cookie(signed_in.session.token));
    return res;
  } catch (const account::AccountError& e) {
    // Account codes are upper case in JSON answers; lowering them matches the other codes sent in
    // the error parameter.
    return fail(text::to_lower(e.code()));
  }
}

}  // namespace

// Each handler keeps a reference to the services, so they must outlive the router. Handlers that
// take a body parse it before any session check, so a bad body is refused first.
void add_auth_routes(http::Router& router, const Services& s) {
  router.post(
      "/api/auth/sign-up/email",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return guarded([&] {
          s.accounts.sign_up(http::string_field(body, "name"), http::string_field(body, "email"),
                             http::string_field(body, "password"));
          // Signing up does not sign in: the token is null and the client is told that the address
          // must be verified.
          return Response::json(
              {{"status", true}, {"token", nullptr}, {"emailVerificationRequired", true}});
        });
      },
      kPassword);

  router.post(
      "/api/auth/sign-in/email",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return guarded([&] {
          // The remote address goes along with the credentials, so the account code can judge
          // attempts by client as well as by e-mail.
          return signed_in_answer(s.accounts.sign_in(
              http::string_field(body, "email"), http::string_field(body, "password"), req.remote));
        });
      },
      kPassword);

  router.post(
      "/api/auth/request-password-reset",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return guarded([&] {
          // Nothing from this call enters the answer, whose wording leaves open whether the
          // account exists.
          s.accounts.request_password_reset(http::string_field(body, "email"));
          return Response::json(
              {{"status", true},
               {"message", "If an account exists, a reset link has been sent. Check your inbox."}});
        });
      },
      kSmall);

  router.post(
      "/api/auth/reset-password",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        auto token = http::string_field(body, "token");
        // A token in the body wins; the query parameter is read only when the body has none.
        if (token.empty()) token = req.query_value("token").value_or("");
        return guarded([&] {
          s.accounts.reset_password(text::trim(token), http::string_field(body, "newPassword"));
          return Response::json({{"status", true}});
        });
      },
      kPassword);

  router.post(
      "/api/auth/one-time-token/verify",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return guarded([&] {
          auto result = s.accounts.sign_in_with_link(text::trim(http::string_field(body, "token")));
          // Adds a session object beside the usual fields, so the token appears in it as well as
          // at the top level.
          return signed_in_answer(result, {{"session",
                                            {{"token", result.session.token},
                                             {"userId", result.user.id},
                                             {"expiresAt", iso8601(result.session.expires_at)}}}});
        });
      },
      kSmall);

  router.post(
      "/api/auth/update-user",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return signed_in(s, req, [&](const Caller& caller) {
          return guarded([&] {
            s.accounts.rename(caller.session.user_id, http::string_field(body, "name"));
            return Response::json({{"status", true}});
          });
        });
      },
      kSignedIn);

  router.post(
      "/api/auth/change-password",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        return signed_in(s, req, [&](const Caller& caller) {
          return guarded([&] {
            // Takes the whole session and not just the user id, as ending the others requires
            // knowing which one to keep. Other sessions are left alone unless the client asks.
            s.accounts.change_password(caller.session, http::string_field(body, "currentPassword"),
                                       http::string_field(body, "newPassword"),
                                       http::bool_field(body, "revokeOtherSessions", false));
            return Response::json({{"status", true}, {"token", nullptr}});
          });
        });
      },
      kSignedInPassword);

  router.post(
      "/api/auth/sign-out",
      [&s](const Request& req) {
        // Signing out always succeeds for the client; a live session is ended.
        if (auto caller = authenticate(s, req)) s.accounts.sign_out(caller->session.session_id);
        auto res = Response::json({{"success", true}});
        // This is outside the session test, so a stale cookie is cleared even when its session has
        // already ended.
        if (req.cookie(kSessionCookie)) res.headers.add("Set-Cookie", cleared_session_cookie());
        return res;
      },
      kSmall);

  router.post(
      "/api/auth/sign-in/social",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        require_google(body);
        if (auto token = id_token_of(body)) {
          // Verification comes before guarded because its 401 is an HttpError, not an account
          // refusal.
          auto identity = verified_identity(s, *token);
          return guarded(
              [&] { return signed_in_answer(s.accounts.sign_in_with_google(identity)); });
        }
        // No user id is stored for a sign-in; the account is determined from the Google identity
        // at the callback.
        return start_browser_flow(s, req, body, "sign-in", std::nullopt);
      },
      kSmall);

  router.post(
      "/api/auth/link-social",
      [&s](const Request& req) {
        auto body = http::json_body(req);
        // Runs before the session check, so an unsupported provider gets 400 even from a
        // signed-out client.
        require_google(body);
        return signed_in(s, req, [&](const Caller& caller) {
          if (auto token = id_token_of(body)) {
            auto identity = verified_identity(s, *token);
            return guarded([&] {
              s.accounts.link_google(caller.session.user_id, identity);
              return Response::json({{"status", true}});
            });
          }
          // The user id is saved with the state here, while the session is known, for
          // google_callback to use later.
          return start_browser_flow(s, req, body, "link", caller.session.user_id);
        });
      },
      kSignedIn);

  // Has no session check: the browser arrives here from Google, and the state parameter ties the
  // request to the attempt that was started.
  router.get("/api/auth/callback/google",
             [&s](const Request& req) { return google_callback(s, req); });
}

}  // namespace qb::api
