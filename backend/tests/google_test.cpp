/*
 * Tests the simulated Google sign-in from the consent page to a signed-in account. The helpers
 * build on each other: auth_params describes an authorization request, choose sends it and picks
 * an address, desktop_exchange turns the code into a token request, and google_id_token runs the
 * whole chain. The tests check the simulated endpoints first, then how the service treats ID
 * tokens, linking, browser redirects and a later password. A code and its Pkce pair belong
 * together, so the same pair has to serve both the authorization and the exchange.
 */
#include <gtest/gtest.h>

#include "config.hpp"
#include "test_support.hpp"
#include "util/crypto.hpp"

namespace qb::test {
namespace {

namespace g = config::google;

// Sent with the authorization request and again with the exchange. The two must be equal, or the
// token endpoint answers redirect_uri_mismatch.
const std::string kLoopback = "http://127.0.0.1:53682/";

// Members are initialised in the order they are declared, so verifier has to stay above challenge,
// which is computed from it. Each object holds a new random pair.
struct Pkce {
  std::string verifier = crypto::random_token(32);
  std::string challenge = crypto::base64url_encode(crypto::sha256(verifier));
};

// A request the page accepts for the desktop client when given kLoopback. Tests change single
// entries of it to provoke one refusal at a time.
std::map<std::string, std::string> auth_params(const std::string& client,
                                               const std::string& redirect, const Pkce& pkce) {
  return {{"client_id", client},
          {"redirect_uri", redirect},
          {"response_type", "code"},
          {"scope", "openid email profile"},
          {"code_challenge", pkce.challenge},
          {"code_challenge_method", "S256"},
          {"state", "st-1"}};
}

// The user picks `email` on the consent page; answers the redirect target.
std::string choose(Harness& h, std::map<std::string, std::string> params, const std::string& email,
                   const std::string& name = "") {
  // Loads the page before submitting it, so a request the page would refuse fails here and not
  // only at the redirect. The parameters are posted back together with the chosen address, and
  // params is a copy, so the caller's map stays as it was.
  auto page = h.get(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth?" + text::encode_form(params));
  EXPECT_EQ(page.status, 200) << page.raw;
  EXPECT_NE(page.raw.find("local test Google"), std::string::npos);
  params["email"] = email;
  params["name"] = name;
  auto chosen = h.post_form(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth", params);
  EXPECT_EQ(chosen.status, 302);
  // Without a Location header the result is an empty string, which then holds no code for the
  // caller to read.
  return chosen.header("location").value_or("");
}

Answer exchange(Harness& h, std::map<std::string, std::string> form) {
  return h.post_form(std::string(g::kPathPrefix) + "/token", form);
}

// The form that succeeds. The verifier must come from the Pkce whose challenge went into the
// authorization request, since the endpoint compares the two.
std::map<std::string, std::string> desktop_exchange(const std::string& code, const Pkce& pkce) {
  return {{"client_id", g::kDesktopClientId},
          {"client_secret", g::kDesktopClientSecret},
          {"code", code},
          {"code_verifier", pkce.verifier},
          {"grant_type", "authorization_code"},
          {"redirect_uri", kLoopback}};
}

// The desktop variant up to the ID token.
std::string google_id_token(Harness& h, const std::string& email, const std::string& name = "") {
  Pkce pkce;
  auto target = choose(h, auth_params(g::kDesktopClientId, kLoopback, pkce), email, name);
  auto answer = exchange(h, desktop_exchange(Harness::query_value(target, "code"), pkce));
  EXPECT_EQ(answer.status, 200) << answer.raw;
  // A failed exchange is reported above and yields an empty token here, so the calling test fails
  // at sign-in instead of throwing.
  return answer.body.value("id_token", "");
}

// Each case changes one field of a form that would otherwise succeed, so the expected error can
// only come from that field.
TEST(SimulatedGoogle, TokenEndpointEnforcesPkceClientAndRedirect) {
  Harness h;
  struct Case {
    const char* name;
    // Alters the valid form in place. The "correct" case leaves it alone.
    std::function<void(std::map<std::string, std::string>&)> change;
    int status;
    // Null marks the case that must succeed and selects the checks for tokens below.
    const char* error;
  } cases[] = {
      {"correct", [](auto&) {}, 200, nullptr},
      {"wrong verifier", [](auto& f) { f["code_verifier"] = crypto::random_token(32); }, 400,
       "invalid_grant"},
      {"missing verifier", [](auto& f) { f.erase("code_verifier"); }, 400, "invalid_request"},
      {"wrong secret", [](auto& f) { f["client_secret"] = "guess"; }, 401, "invalid_client"},
      {"missing secret", [](auto& f) { f.erase("client_secret"); }, 401, "invalid_client"},
      {"unknown client", [](auto& f) { f["client_id"] = "other.apps.googleusercontent.com"; }, 401,
       "invalid_client"},
      {"other client's code",
       [](auto& f) {
         // The iOS client is accepted without a secret, so the refusal is invalid_grant and not
         // invalid_client: the code was issued to the desktop client.
         f["client_id"] = g::kIosClientId;
         f.erase("client_secret");
       },
       400, "invalid_grant"},
      {"other redirect", [](auto& f) { f["redirect_uri"] = "http://127.0.0.1:9/"; }, 400,
       "redirect_uri_mismatch"},
      {"unknown code", [](auto& f) { f["code"] = "4/sim-nope"; }, 400, "invalid_grant"},
      {"grant type", [](auto& f) { f["grant_type"] = "password"; }, 400, "unsupported_grant_type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case obtains its own code, because a successful exchange uses one up.
    Pkce pkce;
    auto target =
        choose(h, auth_params(g::kDesktopClientId, kLoopback, pkce), "avery.quinn@example.com");
    EXPECT_EQ(Harness::query_value(target, "state"), "st-1");
    auto form = desktop_exchange(Harness::query_value(target, "code"), pkce);
    c.change(form);
    auto answer = exchange(h, form);
    EXPECT_EQ(answer.status, c.status) << answer.raw;
    if (c.error) {
      EXPECT_EQ(answer.body["error"], c.error);
      EXPECT_TRUE(answer.body["error_description"].is_string());
      EXPECT_FALSE(answer.body.contains("id_token"));
    } else {
      for (const char* field : {"id_token", "access_token", "refresh_token"}) {
        EXPECT_TRUE(answer.body[field].is_string()) << field;
      }
      // Reads the token back through the service's own verifier, which must find the address
      // chosen on the page and the client that asked. The ASSERT guards the dereferences that
      // follow.
      auto id = h.app().google().verify_id_token(answer.body["id_token"]);
      ASSERT_TRUE(id);
      EXPECT_EQ(id->email, "avery.quinn@example.com");
      EXPECT_EQ(id->audience, g::kDesktopClientId);
      // A code is good for one exchange only.
      EXPECT_EQ(
          exchange(h, desktop_exchange(Harness::query_value(target, "code"), pkce)).body["error"],
          "invalid_grant");
    }
  }

  // Codes expire.
  Pkce pkce;
  auto target =
      choose(h, auth_params(g::kDesktopClientId, kLoopback, pkce), "jordan.lee@example.org");
  // Goes one second past the lifetime, so this checks that a code does expire but not what happens
  // at the exact limit.
  h.clock().advance_ms(g::kCodeLifetime + kSecond);
  EXPECT_EQ(exchange(h, desktop_exchange(Harness::query_value(target, "code"), pkce)).body["error"],
            "invalid_grant");
}

// Separates two kinds of refusal. When the client and its redirect address are in order, errors go
// back to that address with a 302. When either is not, nothing may be sent there and the page
// itself answers 400.
TEST(SimulatedGoogle, AuthorizationPageChecksTheRequest) {
  Harness h;
  Pkce pkce;
  struct Case {
    const char* name;
    std::function<void(std::map<std::string, std::string>&)> change;
    int status;         // 200 page, 302 redirect with error, 400 error page
    const char* error;  // `error` of the redirect
  } cases[] = {
      {"desktop loopback", [](auto&) {}, 200, nullptr},
      {"localhost with path", [](auto& p) { p["redirect_uri"] = "http://localhost:4000/cb"; }, 200,
       nullptr},
      {"ios scheme",
       [](auto& p) {
         p["client_id"] = g::kIosClientId;
         p["redirect_uri"] = "com.googleusercontent.apps.quorbell-local-ios:/oauth2redirect";
       },
       200, nullptr},
      {"plain pkce", [](auto& p) { p["code_challenge_method"] = "plain"; }, 302, "invalid_request"},
      {"no method", [](auto& p) { p.erase("code_challenge_method"); }, 302, "invalid_request"},
      {"no challenge", [](auto& p) { p.erase("code_challenge"); }, 302, "invalid_request"},
      {"token flow", [](auto& p) { p["response_type"] = "token"; }, 302,
       "unsupported_response_type"},
      {"remote redirect", [](auto& p) { p["redirect_uri"] = "http://evil.example:80/"; }, 400,
       nullptr},
      {"loopback without port", [](auto& p) { p["redirect_uri"] = "http://127.0.0.1/"; }, 400,
       nullptr},
      {"lookalike host", [](auto& p) { p["redirect_uri"] = "http://127.0.0.1:80@evil.example/"; },
       400, nullptr},
      {"mobile client, loopback", [](auto& p) { p["client_id"] = g::kAndroidClientId; }, 400,
       nullptr},
      {"unknown client", [](auto& p) { p["client_id"] = "x.apps.googleusercontent.com"; }, 400,
       nullptr},
  };
  // In the "lookalike host" case the text before the @ is user information and the real host is
  // evil.example, so the address must be parsed and not just compared by its beginning.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = auth_params(g::kDesktopClientId, kLoopback, pkce);
    c.change(params);
    auto page =
        h.get(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth?" + text::encode_form(params));
    EXPECT_EQ(page.status, c.status);
    if (c.error) {
      auto location = page.header("location").value_or("");
      // The error has to reach the very address the request named, with the error added behind it.
      EXPECT_EQ(location.rfind(params["redirect_uri"], 0), 0u);
      EXPECT_EQ(Harness::query_value(location, "error"), c.error);
    }
  }

  // Cancelling sends access_denied back with the state.
  auto params = auth_params(g::kDesktopClientId, kLoopback, pkce);
  // The cancel field takes the place of an address, so the form goes out without an email.
  params["cancel"] = "1";
  auto cancelled = h.post_form(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth", params);
  EXPECT_EQ(cancelled.status, 302);
  auto location = cancelled.header("location").value_or("");
  EXPECT_EQ(Harness::query_value(location, "error"), "access_denied");
  EXPECT_EQ(Harness::query_value(location, "state"), "st-1");
  EXPECT_TRUE(Harness::query_value(location, "code").empty());
}

// Sends tokens with one defect each to the sign-in route, and a flawless one last to show that the
// route does accept tokens.
TEST(SimulatedGoogle, ServiceAcceptsOnlyGenuineCurrentIdTokens) {
  Harness h;
  std::string good = google_id_token(h, "avery.quinn@example.com", "Avery Quinn");
  std::string tampered = good;
  // Flips one bit a few characters after the first dot, inside the payload. The signature was made
  // over the unchanged text and no longer fits.
  tampered[tampered.find('.') + 5] ^= 1;
  // Signs claims with the simulated Google's own key, so these tokens have a valid signature and
  // are refused for their content alone.
  auto claims = [&](json change) {
    // The expiry is in seconds while kStart is in milliseconds, hence the division. The default
    // lies an hour ahead, and the "expired" case puts it one second before the start.
    json c = {{"iss", h.app().google().issuer()},
              {"aud", g::kDesktopClientId},
              {"sub", "1234"},
              {"email", "mallory@example.com"},
              {"email_verified", true},
              {"exp", kStart / 1000 + 3600}};
    // The given claims overwrite the defaults of the same name and leave the others, so each case
    // differs from an acceptable token in one claim.
    c.update(change);
    return h.app().google().sign_id_token(c);
  };
  struct Case {
    const char* name;
    std::string token;
    int status;
  } cases[] = {
      {"tampered", tampered, 401},
      {"garbage", "not.a.token", 401},
      {"expired", claims({{"exp", kStart / 1000 - 1}}), 401},
      {"foreign audience", claims({{"aud", "someone-else.apps.googleusercontent.com"}}), 401},
      {"foreign issuer", claims({{"iss", "https://issuer.example"}}), 401},
      {"unverified email", claims({{"email_verified", false}}), 401},
      {"genuine", good, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = h.post("/api/auth/sign-in/social",
                    {{"provider", "google"}, {"idToken", {{"token", c.token}}}});
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (c.status == 200) {
      // The bearer token is given twice, in a header and in the body, and both must agree.
      EXPECT_EQ(a.header("set-auth-token"), a.body["token"]);
      auto boot = h.get("/app/bootstrap", a.body["token"]).body;
      EXPECT_EQ(boot["googleConnected"], true);
      EXPECT_EQ(boot["user"]["name"], "Avery Quinn");
      EXPECT_TRUE(boot["user"]["image"].is_string());
    } else {
      EXPECT_EQ(a.body["code"], "INVALID_ID_TOKEN");
    }
  }
  // The token is the genuine one from above, so it is the provider's name that causes the refusal.
  EXPECT_EQ(
      h.post("/api/auth/sign-in/social", {{"provider", "github"}, {"idToken", {{"token", good}}}})
          .body["code"],
      "PROVIDER_NOT_FOUND");
}

// Covers the three ways a Google address can meet an existing account: unverified and refused,
// verified and joined, or linked on request by a signed-in user.
TEST(SimulatedGoogle, SignInJoinsOnlyVerifiedAccountsAndLinkingChecksOwnership) {
  Harness h;
  // Registered but never verified: Google sign-in must not take the account over.
  h.post("/api/auth/sign-up/email",
         {{"name", "U"}, {"email", "pending@example.com"}, {"password", "long enough"}});
  auto pending = h.post("/api/auth/sign-in/social",
                        {{"provider", "google"},
                         {"idToken", {{"token", google_id_token(h, "pending@example.com")}}}});
  EXPECT_EQ(pending.status, 401);
  EXPECT_EQ(pending.body["code"], "ACCOUNT_NOT_LINKED");

  // A verified password account is joined, and the same Google account keeps signing in to it.
  std::string owner = h.verified_account("owner@example.com");
  std::string owner_id = h.get("/app/bootstrap", owner).body["user"]["id"];
  std::string owner_google = google_id_token(h, "owner@example.com");
  // Here idToken is a plain string, while the request above wraps it in an object with a token
  // member. The service takes both forms.
  auto joined =
      h.post("/api/auth/sign-in/social", {{"provider", "google"}, {"idToken", owner_google}});
  ASSERT_EQ(joined.status, 200) << joined.raw;
  // The same user id shows that the sign-in joined the password account and did not create a
  // second one.
  EXPECT_EQ(joined.body["user"]["id"], owner_id);

  // Linking from another account.
  std::string other = h.verified_account("other@example.com");
  EXPECT_EQ(h.get("/app/bootstrap", other).body["googleConnected"], false);
  struct Case {
    const char* name;
    std::string email;
    int status;
    const char* code;
  } cases[] = {
      {"already linked elsewhere", "owner@example.com", 409,
       "ACCOUNT_ALREADY_LINKED_TO_DIFFERENT_USER"},
      {"different address", "jordan.lee@example.org", 400, "EMAIL_DOES_NOT_MATCH"},
      {"matching address", "OTHER@example.com", 200, nullptr},
  };
  // Order matters in two ways. The owner's address also differs from this account's, yet the
  // answer is the 409 for a linked account, so that check comes first. The refused cases must run
  // before the last one, which links the account. That one also shows that letter case in the
  // address is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = h.post("/api/auth/link-social",
                    {{"provider", "google"}, {"idToken", {{"token", google_id_token(h, c.email)}}}},
                    other);
    EXPECT_EQ(a.status, c.status) << a.raw;
    if (c.code) {
      EXPECT_EQ(a.body["code"], c.code);
    }
  }
  EXPECT_EQ(h.get("/app/bootstrap", other).body["googleConnected"], true);
  // The ID token matches the account, but without a bearer token there is nobody to link it to, so
  // the answer is 401.
  EXPECT_EQ(h.post("/api/auth/link-social",
                   {{"provider", "google"}, {"idToken", google_id_token(h, "other@example.com")}})
                .status,
            401);
}

// Plays the part of the browser and follows each redirect by hand: service, consent page, service
// callback, user interface.
TEST(SimulatedGoogle, BrowserVariantRunsOnServiceRedirects) {
  Harness h;
  const std::string ui = "http://127.0.0.1:5173";
  // The callback addresses are relative. They are completed with the origin passed as the last
  // argument, which is why the final redirects below begin with ui.
  auto start = h.post("/api/auth/sign-in/social",
                      {{"provider", "google"},
                       {"callbackURL", "/app/assistants"},
                       {"errorCallbackURL", "/login"},
                       {"loginHint", "sam.okafor@example.net"}},
                      "", ui);
  ASSERT_EQ(start.status, 200) << start.raw;
  EXPECT_EQ(start.body["redirect"], true);
  std::string url = start.body["url"];
  // An ASSERT is needed here because the next step cuts the address at its question mark.
  ASSERT_EQ(url.rfind(h.app().google().authorization_endpoint() + "?", 0), 0u);
  auto params = text::parse_form(url.substr(url.find('?') + 1));
  EXPECT_EQ(params["login_hint"], "sam.okafor@example.net");

  // Uses the parameters the service put into its own address, including its state, in place of
  // those from auth_params.
  auto back = choose(h, params, "sam.okafor@example.net", "Sam Okafor");
  ASSERT_EQ(back.rfind(std::string(kPublicUrl) + "/api/auth/callback/google?", 0), 0u) << back;
  // The harness takes a path, so the public address is cut off the front. The ASSERT above makes
  // sure that it is there.
  auto done = h.get(back.substr(std::string(kPublicUrl).size()));
  ASSERT_EQ(done.status, 302) << done.raw;
  EXPECT_EQ(done.header("location"), ui + "/app/assistants");
  auto cookie = done.header("set-cookie").value_or("");
  ASSERT_NE(cookie.find("quorbell_session="), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);

  // The cookie authenticates the browser, which learns its bearer token from the answer.
  http::Request boot;
  boot.target = "/app/bootstrap";
  // Only the part before the first semicolon goes back, as a browser would send it. The rest are
  // attributes such as HttpOnly.
  boot.headers.set("Cookie", cookie.substr(0, cookie.find(';')));
  boot.headers.set("Origin", ui);
  auto answer = h.send(boot);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  auto bearer = answer.header("set-auth-token");
  ASSERT_TRUE(bearer);
  EXPECT_EQ(h.get("/app/bootstrap", *bearer).body["user"]["email"], "sam.okafor@example.net");

  // The callback state is single-use.
  EXPECT_EQ(h.get(back.substr(std::string(kPublicUrl).size())).status, 400);

  // Cancelling at the consent page returns to the error callback with access_denied.
  auto again = h.post(
      "/api/auth/sign-in/social",
      {{"provider", "google"}, {"callbackURL", "/app/assistants"}, {"errorCallbackURL", "/login"}},
      "", ui);
  auto p = text::parse_form(again.body["url"].get<std::string>().substr(
      again.body["url"].get<std::string>().find('?') + 1));
  p["cancel"] = "1";
  auto cancelled = h.post_form(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth", p);
  auto loc = cancelled.header("location").value_or("");
  // Cancelling leads to the service's callback first, and only that answer sends the browser on to
  // the error address.
  auto end = h.get(loc.substr(std::string(kPublicUrl).size()));
  EXPECT_EQ(end.header("location"), ui + "/login?error=access_denied");

  // Callback addresses of untrusted origins are refused.
  auto evil = h.post("/api/auth/sign-in/social",
                     {{"provider", "google"}, {"callbackURL", "https://evil.example/x"}});
  EXPECT_EQ(evil.body["code"], "INVALID_CALLBACK_URL");
  // Begins with a slash like a relative path, but browsers read two slashes as the start of a host
  // name, so it is refused like the full address above.
  auto sneaky = h.post("/api/auth/sign-in/social",
                       {{"provider", "google"}, {"callbackURL", "//evil.example/x"}});
  EXPECT_EQ(sneaky.body["code"], "INVALID_CALLBACK_URL");
}

// The account starts without a password, so adding one asks for no current password. That is why
// the route works only once.
TEST(SignInMethods, AGoogleOnlyAccountAddsAPasswordOnceAndThenSignsInWithIt) {
  Harness h;
  auto in = h.post("/api/auth/sign-in/social",
                   {{"provider", "google"},
                    {"idToken", {{"token", google_id_token(h, "gia@example.com", "Gia")}}}});
  ASSERT_EQ(in.status, 200) << in.raw;
  auto token = in.header("set-auth-token").value_or("");
  auto methods = h.get("/app/settings/authentication", token);
  ASSERT_EQ(methods.status, 200) << methods.raw;
  // Compares the whole body, so an additional field in the answer would fail the test as well.
  EXPECT_EQ(methods.body,
            json({{"hasPassword", false}, {"hasGoogle", true}, {"googleEnabled", true}}));

  // The refused attempt must store nothing, otherwise the next request would find a password
  // already set.
  EXPECT_EQ(h.post("/app/settings/authentication", {{"newPassword", "short"}}, token).status, 400);
  auto added =
      h.post("/app/settings/authentication", {{"newPassword", "a long new secret"}}, token);
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(h.get("/app/settings/authentication", token).body["hasPassword"], true);
  // Once set, the password is changed with the current one, never replaced from here.
  auto again =
      h.post("/app/settings/authentication", {{"newPassword", "another new secret"}}, token);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["code"], "PASSWORD_ALREADY_SET");
  // Signing in with the first password proves that the refused second one did not replace it.
  EXPECT_FALSE(h.sign_in("gia@example.com", "a long new secret").empty());

  // Both reading and setting the methods need a signed-in user, even when the new password is long
  // enough.
  EXPECT_EQ(h.get("/app/settings/authentication").status, 401);
  EXPECT_EQ(h.post("/app/settings/authentication", {{"newPassword", "a long new secret"}}).status,
            401);
}

}  // namespace
}  // namespace qb::test
