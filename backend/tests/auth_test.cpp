/*
 * Exercises accounts over the service's HTTP routes: sign-up and verification, sign-in, session
 * renewal and expiry, password reset, the mail outbox, and the separation of accounts. Each test
 * builds its own Harness, so no account or mail carries over. Links and their tokens are taken
 * from the mails in the outbox, just as a user would get them, and the tests move the clock
 * forward themselves where a lifetime or a waiting time matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config.hpp"
#include "test_support.hpp"

namespace qb::test {
namespace {

// One long test because each step needs the one before: the mail from sign-up holds the token, the
// token opens the first session, and the password change needs two sessions to tell apart.
TEST(AccountLifecycle, SignUpVerifySignInRenameChangePasswordSignOut) {
  Harness h;
  const std::string email = "ann@example.com";

  // Sign-up answers no session: the address must be verified first.
  auto up = h.post("/api/auth/sign-up/email", {{"name", " Ann "},
                                               {"email", email},
                                               {"password", "first-pass"},
                                               {"callbackURL", "/app/assistants"}});
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_FALSE(up.header("set-auth-token"));
  auto early = h.post("/api/auth/sign-in/email", {{"email", email}, {"password", "first-pass"}});
  // The password is right, so this is 403 with its own code and not the 401 of wrong credentials.
  // The client can then ask for verification.
  EXPECT_EQ(early.status, 403);
  EXPECT_EQ(early.body["code"], "EMAIL_NOT_VERIFIED");
  EXPECT_FALSE(early.header("set-auth-token"));
  // Retrying at once does not flood the inbox, and the answer says no link went out; a minute
  // later a fresh link is sent and the answer says so.
  const std::string ask_to_verify = "Please verify your email address before signing in.";
  auto again = h.post("/api/auth/sign-in/email", {{"email", email}, {"password", "first-pass"}});
  EXPECT_EQ(again.status, 403);
  // Still the one mail from sign-up: neither of the two sign-in attempts has added another.
  EXPECT_EQ(h.app().outbox().list(email).size(), 1u);
  // rfind with position 0 is a prefix test. The sentence stays the same and only what follows it
  // depends on whether a link was sent.
  EXPECT_EQ(again.body["message"].get<std::string>().rfind(ask_to_verify, 0), 0u);
  EXPECT_NE(again.body["message"].get<std::string>().find("no new one was sent"),
            std::string::npos);
  h.clock().advance_ms(kMinute);
  auto later = h.post("/api/auth/sign-in/email", {{"email", email}, {"password", "first-pass"}});
  // The mail from sign-up plus the one this attempt caused.
  EXPECT_EQ(h.app().outbox().list(email).size(), 2u);
  EXPECT_EQ(later.body["message"], ask_to_verify + " We have sent you a new verification link.");

  // The mail holds the deep link the client understands and a web link of this service.
  auto mail = h.last_mail(email, "verify-email");
  std::string deep = mail.value("deepLink", "");
  // An assertion, because the token for the following steps is cut out of this link.
  ASSERT_EQ(deep.rfind("quorbell://auth/callback/?ott=", 0), 0u) << deep;
  EXPECT_EQ(mail.value("webLink", "").rfind(std::string(kPublicUrl) + "/verify-email?token=", 0),
            0u);
  EXPECT_NE(mail.value("text", "").find(deep), std::string::npos);

  // Trades the one-time token from the mail for a session, which both verifies the address and
  // signs the user in.
  auto verified =
      h.post("/api/auth/one-time-token/verify", {{"token", Harness::query_value(deep, "ott")}});
  ASSERT_EQ(verified.status, 200) << verified.raw;
  std::string first = verified.body["session"]["token"];
  // The session token is answered twice, in the body and in the header, and the two must agree.
  EXPECT_EQ(verified.header("set-auth-token"), first);
  // Six bits fit in a base64url character: 256 / 6 rounds up to 43 without padding.
  EXPECT_EQ(first.size(), 43u);  // 256 random bits, base64url
  // The same one-time token a second time is refused.
  EXPECT_EQ(
      h.post("/api/auth/one-time-token/verify", {{"token", Harness::query_value(deep, "ott")}})
          .status,
      400);

  // A second session beside the first, used further down to see which sessions a password change
  // ends.
  std::string second = h.sign_in(email, "first-pass");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);

  auto boot = h.get("/app/bootstrap", first);
  ASSERT_EQ(boot.status, 200) << boot.raw;
  // Sign-up sent " Ann " with spaces around it, and the name is stored trimmed.
  EXPECT_EQ(boot.body["user"]["name"], "Ann");
  EXPECT_EQ(boot.body["user"]["email"], email);
  EXPECT_TRUE(boot.body["user"]["image"].is_null());
  EXPECT_EQ(boot.body["googleConnected"], false);
  EXPECT_EQ(boot.body["usage"]["includedMinutes"], 150);
  EXPECT_EQ(boot.body["usage"]["usedMinutes"], 0);
  EXPECT_EQ(boot.body["usage"]["periodStart"], "2025-06-01T00:00:00.000Z");
  EXPECT_EQ(boot.body["usage"]["periodEnd"], "2025-07-01T00:00:00.000Z");
  // Documents that were never written are still listed, with a null value and a version, so a
  // client has a version to start from.
  for (const char* key : {"workspace", "product", "contacts", "recurring", "memories"}) {
    EXPECT_TRUE(boot.body["dashboard"][key]["value"].is_null()) << key;
    EXPECT_TRUE(boot.body["dashboard"][key].contains("version")) << key;
  }

  EXPECT_EQ(h.post("/api/auth/update-user", {{"name", "Ann Smith"}}, first).status, 200);
  // Read through the other session: the name belongs to the account and not to the session that
  // changed it.
  EXPECT_EQ(h.get("/app/bootstrap", second).body["user"]["name"], "Ann Smith");
  // A name of nothing but spaces counts as empty.
  EXPECT_EQ(h.post("/api/auth/update-user", {{"name", "   "}}, first).body["code"], "INVALID_NAME");

  auto wrong = h.post("/api/auth/change-password",
                      {{"currentPassword", "not-it-at-all"},
                       {"newPassword", "second-pass"},
                       {"revokeOtherSessions", true}},
                      first);
  // 400 and not 401: the session is valid and only the password in the body is wrong.
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.body["code"], "INVALID_PASSWORD");
  auto changed = h.post("/api/auth/change-password",
                        {{"currentPassword", "first-pass"},
                         {"newPassword", "second-pass"},
                         {"revokeOtherSessions", true}},
                        first);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  // The session that asked for the change survives, although the request ended the others.
  EXPECT_EQ(h.get("/app/bootstrap", first).status, 200);
  EXPECT_EQ(h.get("/app/bootstrap", second).status, 401);  // the other session ended
  // The old password must stop working at once, and the new one is tried right after.
  EXPECT_EQ(
      h.post("/api/auth/sign-in/email", {{"email", email}, {"password", "first-pass"}}).status,
      401);
  EXPECT_FALSE(h.sign_in(email, "second-pass").empty());

  EXPECT_EQ(h.post("/api/auth/sign-out", json::object(), first).status, 200);
  EXPECT_EQ(h.get("/app/bootstrap", first).status, 401);
  // Signing out with a token that has already ended still answers 200, so a client may repeat it.
  EXPECT_EQ(h.post("/api/auth/sign-out", json::object(), first).status, 200);
}

TEST(AccountLifecycle, SignUpRefusesBadInputAndTakenAddresses) {
  Harness h;
  h.verified_account("taken@example.com");
  // Each body has a single fault, so the code can be traced to one field. The 129-character
  // password is one over the limit of 128. A name that is a number gives VALIDATION_ERROR, while a
  // string that is empty or too long gives INVALID_NAME.
  struct Case {
    json body;
    int status;
    const char* code;
  } cases[] = {
      {{{"name", "A"}, {"email", "no-at-sign"}, {"password", "long enough"}}, 400, "INVALID_EMAIL"},
      {{{"name", "A"}, {"email", "a@nodot"}, {"password", "long enough"}}, 400, "INVALID_EMAIL"},
      {{{"name", "A"}, {"email", "a@b.co"}, {"password", "short"}}, 400, "PASSWORD_TOO_SHORT"},
      {{{"name", "A"}, {"email", "a@b.co"}, {"password", std::string(129, 'x')}},
       400,
       "PASSWORD_TOO_LONG"},
      {{{"name", ""}, {"email", "a@b.co"}, {"password", "long enough"}}, 400, "INVALID_NAME"},
      {{{"name", std::string(101, 'n')}, {"email", "a@b.co"}, {"password", "long enough"}},
       400,
       "INVALID_NAME"},
      {{{"name", 5}, {"email", "a@b.co"}, {"password", "long enough"}}, 400, "VALIDATION_ERROR"},
      {{{"name", "A"}, {"email", "TAKEN@example.com"}, {"password", "long enough"}},
       422,
       "USER_ALREADY_EXISTS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto a = h.post("/api/auth/sign-up/email", c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body["code"], c.code);
    // A message for people must come with each code.
    EXPECT_FALSE(a.body.value("message", "").empty());
  }
  // 128 characters of multi-byte text is still within the limit.
  std::string wide;
  // Each turn adds one character of two UTF-8 bytes, 256 bytes in all. A limit counted in bytes
  // would refuse this password.
  for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(
      h.post("/api/auth/sign-up/email", {{"name", "E"}, {"email", "e@b.co"}, {"password", wide}})
          .status,
      200);
}

// A known address with a wrong password and an unknown address get the same status, code and
// message, so the answer does not tell which addresses have an account.
TEST(SignIn, WrongCredentialsGetOneCodeAndMessage) {
  Harness h;
  h.verified_account("bob@example.com", "right-password");
  // A Google-only account has no password at all.
  struct Case {
    const char* email;
    const char* password;
  } cases[] = {
      {"bob@example.com", "wrong-password"},
      {"bob@example.com", ""},
      {"nobody@example.com", "right-password"},
      {"", "right-password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    auto a = h.post("/api/auth/sign-in/email", {{"email", c.email}, {"password", c.password}});
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body["code"], "INVALID_EMAIL_OR_PASSWORD");
    EXPECT_EQ(a.body["message"], "Invalid email or password.");
    // A refused sign-in must not hand out a session.
    EXPECT_FALSE(a.header("set-auth-token"));
  }
  // Addresses are matched without regard to case or surrounding spaces.
  auto ok = h.post("/api/auth/sign-in/email",
                   {{"email", "  BOB@Example.com "}, {"password", "right-password"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["redirect"], false);
}

TEST(Sessions, RenewOnScheduleAndExpire) {
  Harness h;
  std::string token = h.verified_account("carol@example.com");

  // One minute short of the age at which a token is renewed.
  h.clock().advance_ms(config::kRenewAfter - kMinute);
  auto young = h.get("/app/bootstrap", token);
  EXPECT_EQ(young.status, 200);
  EXPECT_FALSE(young.header("set-auth-token"));

  // Brings the token's age to one minute past the renewal point: less one minute, plus two.
  h.clock().advance_ms(2 * kMinute);
  // An error answer never carries a renewed token: the client would drop it.
  EXPECT_FALSE(h.post("/api/auth/update-user", {{"name", ""}}, token).header("set-auth-token"));
  // The failed request above did not use up the renewal, so this first successful one carries the
  // new token.
  auto old = h.get("/app/bootstrap", token);
  ASSERT_EQ(old.status, 200);
  auto renewed = old.header("set-auth-token");
  ASSERT_TRUE(renewed);
  EXPECT_NE(*renewed, token);
  EXPECT_EQ(h.get("/app/bootstrap", *renewed).status, 200);
  // The new token's age counts from its own creation, so it is not renewed again at once.
  EXPECT_FALSE(h.get("/app/bootstrap", *renewed).header("set-auth-token"));

  // The replaced token still serves requests already in flight, then stops.
  EXPECT_EQ(h.get("/app/bootstrap", token).status, 200);
  // One second past the grace period, after which only the new token is accepted.
  h.clock().advance_ms(config::kRenewGrace + kSecond);
  EXPECT_EQ(h.get("/app/bootstrap", token).status, 401);
  EXPECT_EQ(h.get("/app/bootstrap", *renewed).status, 200);

  // Unused for the whole lifetime, a token expires.
  h.clock().advance_ms(config::kSessionLifetime);
  // Exactly the lifetime has passed since the last request with this token, so expiry does not
  // wait any longer than that.
  EXPECT_EQ(h.get("/app/bootstrap", *renewed).status, 401);
}

TEST(Sessions, UnknownMissingAndRevokedTokensGet401) {
  Harness h;
  std::string token = h.verified_account("dan@example.com");
  // A second session of the same user, signed out at once, to tell a revoked token from one that
  // never existed.
  std::string other = h.sign_in("dan@example.com");
  ASSERT_EQ(h.post("/api/auth/sign-out", json::object(), other).status, 200);

  // The unknown token has the length of a real one, 43 characters, so its form alone does not give
  // it away. The "Basic" case carries a token that is valid, so only the scheme can be the reason
  // for the refusal.
  struct Case {
    const char* name;
    std::string authorization;
  } cases[] = {
      {"missing", ""},
      {"unknown", "Bearer " + std::string(43, 'A')},
      {"signed out", "Bearer " + other},
      {"not bearer", "Basic " + token},
      {"empty bearer", "Bearer "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Request req;
    req.target = "/app/bootstrap";
    // The first case sends no header at all, which differs from a header with an empty token.
    if (!c.authorization.empty()) req.headers.set("Authorization", c.authorization);
    auto a = h.send(req);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body["code"], "UNAUTHORIZED");
    EXPECT_EQ(a.header("content-type"), "application/json");
  }
  // The valid session has come through all these refusals, including the sign-out of its sibling.
  EXPECT_EQ(h.get("/app/bootstrap", token).status, 200);
  // A revoked token is refused for writing as well as for reading.
  EXPECT_EQ(h.post("/api/auth/update-user", {{"name", "X"}}, other).status, 401);
}

TEST(PasswordReset, LinkIsSingleUseExpiresAndEndsSessions) {
  Harness h;
  const std::string email = "erin@example.com";
  std::string session = h.verified_account(email, "old-password");

  // Known and unknown addresses get the same answer; only the known one gets mail.
  auto known = h.post("/api/auth/request-password-reset",
                      {{"email", email}, {"redirectTo", "/reset-password"}});
  auto unknown = h.post("/api/auth/request-password-reset",
                        {{"email", "ghost@example.com"}, {"redirectTo", "/reset-password"}});
  EXPECT_EQ(known.status, 200);
  // The whole raw answers are compared, since any difference would tell which address has an
  // account.
  EXPECT_EQ(known.raw, unknown.raw);
  EXPECT_TRUE(h.app().outbox().list("ghost@example.com").empty());

  auto mail = h.last_mail(email, "reset-password");
  std::string deep = mail.value("deepLink", "");
  // An assertion, because the token used in the rest of the test comes from this link.
  ASSERT_EQ(deep.rfind("quorbell://reset-password?token=", 0), 0u) << deep;
  std::string token = Harness::query_value(deep, "token");
  EXPECT_EQ(mail.value("webLink", ""), std::string(kPublicUrl) + "/reset-password?token=" + token);

  // A reset token does not sign anyone in.
  EXPECT_EQ(h.post("/api/auth/one-time-token/verify", {{"token", token}}).status, 400);
  // A password that is too short is refused without spending the token: the next request succeeds
  // with the same one.
  EXPECT_EQ(
      h.post("/api/auth/reset-password", {{"token", token}, {"newPassword", "short"}}).body["code"],
      "PASSWORD_TOO_SHORT");

  auto reset =
      h.post("/api/auth/reset-password", {{"token", token}, {"newPassword", "new-password"}});
  ASSERT_EQ(reset.status, 200) << reset.raw;
  // A reset ends sessions that were open before it.
  EXPECT_EQ(h.get("/app/bootstrap", session).status, 401);
  EXPECT_FALSE(h.sign_in(email, "new-password").empty());

  auto again =
      h.post("/api/auth/reset-password", {{"token", token}, {"newPassword", "third-password"}});
  // The second use fails even though the new password is acceptable, so the token must be the
  // reason.
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["code"], "INVALID_TOKEN");

  // A newer link replaces an older one; an unused link dies after an hour.
  h.post("/api/auth/request-password-reset", {{"email", email}});
  std::string older =
      Harness::query_value(h.last_mail(email, "reset-password")["deepLink"], "token");
  h.post("/api/auth/request-password-reset", {{"email", email}});
  std::string newer =
      Harness::query_value(h.last_mail(email, "reset-password")["deepLink"], "token");
  // Tried before the clock moves, so the older link fails because it was replaced and not because
  // of its age.
  EXPECT_EQ(
      h.post("/api/auth/reset-password", {{"token", older}, {"newPassword", "whatever-1"}}).status,
      400);
  // The newer link has not been tried yet, so only its age can make it fail.
  h.clock().advance_ms(config::kResetPasswordLifetime + kSecond);
  EXPECT_EQ(
      h.post("/api/auth/reset-password", {{"token", newer}, {"newPassword", "whatever-2"}}).status,
      400);
  // Neither refused reset has changed the password.
  EXPECT_FALSE(h.sign_in(email, "new-password").empty());
}

// Opening the page must not spend the token, since a link may be opened more than once before the
// form is sent.
TEST(PasswordReset, WebPageShowsAFormAndSpendsTheTokenOnlyOnSubmit) {
  Harness h;
  h.verified_account("fay@example.com", "old-password");
  h.post("/api/auth/request-password-reset", {{"email", "fay@example.com"}});
  std::string token =
      Harness::query_value(h.last_mail("fay@example.com", "reset-password")["deepLink"], "token");

  auto page = h.get("/reset-password?token=" + token);
  EXPECT_EQ(page.status, 200);
  // The page also offers the deep link with the same token, for those who have the app.
  EXPECT_NE(page.raw.find("quorbell://reset-password?token=" + token), std::string::npos);
  EXPECT_EQ(h.get("/reset-password?token=" + token).status, 200);  // still unspent

  // The form calls the field "password", while the JSON route calls it "newPassword".
  EXPECT_EQ(h.post_form("/reset-password", {{"token", token}, {"password", "from-the-web"}}).status,
            200);
  // Once the form has been sent, even showing the page is refused.
  EXPECT_EQ(h.get("/reset-password?token=" + token).status, 400);
  EXPECT_FALSE(h.sign_in("fay@example.com", "from-the-web").empty());
}

TEST(Outbox, MessagesAreFilesOnlyTheUserCanRead) {
  Harness h;
  // The name carries a line break followed by a header, to see whether it can get into the mail's
  // header lines.
  h.post("/api/auth/sign-up/email", {{"name", "Gus\r\nBcc: x@evil.example"},
                                     {"email", "gus@example.com"},
                                     {"password", "long enough"}});
  auto dir = h.app().outbox().dir();
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits: 0700 for the folder,
  // and 0600 for the message below.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto mail = h.last_mail("gus@example.com", "verify-email");
  ASSERT_EQ(::stat(mail.value("file", "").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A name cannot add header lines.
  EXPECT_EQ(mail.value("to", "").find('\n'), std::string::npos);
  // The development route lists the same single message over HTTP.
  EXPECT_EQ(h.get("/dev/outbox?to=gus@example.com").body["messages"].size(), 1u);
}

TEST(Isolation, NoRequestReachesAnotherAccount) {
  Harness h;
  std::string a = h.verified_account("a@example.com", "password-a", "Alice");
  std::string b = h.verified_account("b@example.com", "password-b", "Bob");
  // The id is what the requests of the other account try to make use of below.
  std::string a_id = h.get("/app/bootstrap", a).body["user"]["id"];
  // Writes the document straight into the store, so that its version is a known 3 that bootstrap
  // can be checked against.
  h.app().store().write([&](store::Database& db) {
    db.prepare(
          "INSERT INTO documents (user_id, key, value, version, updated_at) VALUES (?1, "
          "'workspace', ?2, 3, 0)")
        .bind_all(a_id, R"({"agents":[{"id":"x"}]})")
        .run();
  });

  EXPECT_EQ(h.get("/app/bootstrap", a).body["dashboard"]["workspace"]["version"], 3);
  auto bob = h.get("/app/bootstrap", b).body;
  EXPECT_EQ(bob["user"]["name"], "Bob");
  // The other account's workspace is still null: documents are found by user and key together.
  EXPECT_TRUE(bob["dashboard"]["workspace"]["value"].is_null());

  // The id in the body has no effect. The request succeeds but renames the account of the session,
  // and the next line shows the other name untouched.
  EXPECT_EQ(h.post("/api/auth/update-user", {{"name", "Renamed"}, {"id", a_id}}, b).status, 200);
  EXPECT_EQ(h.get("/app/bootstrap", a).body["user"]["name"], "Alice");

  // The password is right for the first account but is checked against the second, whose session
  // sends the request.
  EXPECT_EQ(h.post("/api/auth/change-password",
                   {{"currentPassword", "password-a"},
                    {"newPassword", "hijacked-1"},
                    {"revokeOtherSessions", true}},
                   b)
                .status,
            400);
  // The request asked to end other sessions, and the first account's session is still open.
  EXPECT_EQ(h.get("/app/bootstrap", a).status, 200);

  // Signing out ends only the session that asks for it.
  EXPECT_EQ(h.post("/api/auth/sign-out", json::object(), b).status, 200);
  EXPECT_EQ(h.get("/app/bootstrap", a).status, 200);
}

}  // namespace
}  // namespace qb::test
