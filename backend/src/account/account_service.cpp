/*
 * Turns each account request into input checks, password work and database work, and refuses by
 * throwing AccountError. Hashing and verifying of passwords happen outside the store_.read and
 * store_.write callbacks, so the slow Argon2id work does not run while a callback holds the store.
 * Mailed links tie the methods together: send_verification and send_reset issue a token and write
 * the mail, and reset_password, sign_in_with_link or verify_email_in_browser later consumes that
 * token. The failure throttles and the mail limit are members of the service, so requests handled
 * by one AccountService share their counts.
 */
#include "account/account_service.hpp"

#include <algorithm>

#include "account/one_time_tokens.hpp"
#include "config.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::account {

using store::Database;

namespace {

const char* kInvalidCredentials = "Invalid email or password.";
const char* kMailFooter =
    "\n\nThis message was written by your local Quorbell service into its outbox folder; it was "
    "not sent over the internet.\n";

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The two
// bytes C3 A9 (é) count as 1: C3 & C0 is C0 and is counted, A9 & C0 is 80 and is not.
std::size_t utf8_length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Trims the address but keeps its letter case; callers that need a key independent of case lower
// it themselves. The length limit is in bytes here, not in code points as for names and passwords.
std::string normalize_email(const std::string& email) {
  std::string e = text::trim(email);
  if (!text::looks_like_email(e) || e.size() > config::kEmailMax) {
    throw AccountError(400, "INVALID_EMAIL", "Enter a valid email address.");
  }
  return e;
}

// Both limits are inclusive and in code points, and nothing is trimmed, so spaces count. The
// messages spell the limits out as numbers and have to change together with config::kPasswordMin
// and config::kPasswordMax.
void check_password(const std::string& password) {
  auto n = utf8_length(password);
  if (n < config::kPasswordMin) {
    throw AccountError(400, "PASSWORD_TOO_SHORT", "Password must be at least 8 characters.");
  }
  if (n > config::kPasswordMax) {
    throw AccountError(400, "PASSWORD_TOO_LONG", "Password must be at most 128 characters.");
  }
}

// Trimming comes after strip_controls, so blanks that end up at either end once controls are gone
// are removed too. A name with nothing left is refused as empty.
std::string normalize_name(const std::string& name) {
  std::string n = text::trim(text::strip_controls(name));
  if (n.empty() || utf8_length(n) > config::kNameMax) {
    throw AccountError(400, "INVALID_NAME", "Enter a name of 1 to 100 characters.");
  }
  return n;
}

// The store, clock, hasher and outbox are kept as references and must outlive the service. The two
// throttles share their delays and differ in how many failures are free, since one counts per
// account and the other per client.
AccountService::AccountService(store::Store& store, const Clock& clock,
                               const PasswordHasher& hasher, sim::Outbox& outbox,
                               std::string public_url)
    : store_(store),
      clock_(clock),
      hasher_(hasher),
      outbox_(outbox),
      public_url_(std::move(public_url)),
      account_failures_({.free_failures = config::kSignInFreeFailuresPerAccount,
                         .first_delay_ms = config::kSignInFirstDelay,
                         .longest_delay_ms = config::kSignInLongestDelay,
                         .forget_after_ms = config::kSignInForgetAfter}),
      client_failures_({.free_failures = config::kSignInFreeFailuresPerClient,
                        .first_delay_ms = config::kSignInFirstDelay,
                        .longest_delay_ms = config::kSignInLongestDelay,
                        .forget_after_ms = config::kSignInForgetAfter}),
      mail_per_address_(config::kMailPerAddressPerHour, kHour) {}

// Verification and reset mails to an address draw on the same hourly allowance. The key is
// lower-cased, so a change of letter case does not open a second one.
bool AccountService::mail_allowed(const User& user, std::int64_t now) {
  if (mail_per_address_.try_send(text::to_lower(user.email), now)) return true;
  log::warn("a mail was held back: its address reached the hourly mail limit");
  return false;
}

// Looks at the waits without recording anything; failures are recorded by sign_in. The longer of
// the two waits applies, so a client that is still free is held back on a throttled account, and
// the other way round.
void AccountService::throttle_sign_in(const std::string& account_key, const std::string& client_key,
                                      std::int64_t now) {
  auto wait = std::max(account_failures_.wait_ms(account_key, now),
                       client_failures_.wait_ms(client_key, now));
  if (wait <= 0) return;
  // Rounds up, so a wait of 1 ms is reported as 1 second and not as 0.
  auto seconds = (wait + kSecond - 1) / kSecond;
  // Below 120 the text gives seconds, from there on minutes rounded up: 120 gives (120 + 59) / 60
  // = 2 and 121 gives 3. Minutes start at 2, so they need no singular form. The exact seconds
  // still go out as retry_after_s.
  std::string when = seconds < 120
                         ? std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")
                         : std::to_string((seconds + 59) / 60) + " minutes";
  throw AccountError(429, "TOO_MANY_ATTEMPTS",
                     "Too many sign-in attempts. Please wait " + when + " and try again.", seconds);
}

// The limit is tested before the token is issued, so a held-back mail leaves no token behind and
// does not move the time that last_issued reports to sign_in. Unlike send_reset, it leaves earlier
// tokens open, so older verification links work until they expire.
bool AccountService::send_verification(Database& db, const User& user, std::int64_t now) {
  if (!mail_allowed(user, now)) return false;
  auto token = issue_one_time_token(db, user.id, TokenPurpose::VerifyEmail,
                                    config::kVerifyEmailLifetime, now);
  sim::MailMessage m;
  m.to_email = user.email;
  m.to_name = user.name;
  m.kind = "verify-email";
  m.subject = "Verify your email for Quorbell";
  // Both links carry the same token under different parameter names, so confirming through one
  // spends the other. The mail text states the lifetime as 24 hours and has to agree with
  // config::kVerifyEmailLifetime.
  m.deep_link = std::string(config::kDeepLinkScheme) + "://auth/callback/?ott=" + token;
  m.web_link = public_url_ + "/verify-email?token=" + token;
  m.body = "Hi " + user.name +
           ",\n\nWelcome to Quorbell. Confirm your email address to finish creating your "
           "account. The link signs you in to the Quorbell app:\n\n" +
           m.deep_link + "\n\nOr confirm it in your browser:\n\n" + m.web_link +
           "\n\nThe link works once and expires in 24 hours. If you did not create a Quorbell "
           "account, you can ignore this message." +
           kMailFooter;
  outbox_.write(m, now);
  return true;
}

// When the mail is held back, nothing has been revoked yet and the previous reset link stays
// usable.
bool AccountService::send_reset(Database& db, const User& user, std::int64_t now) {
  if (!mail_allowed(user, now)) return false;
  // Has to run before the new token is issued: it spends every open reset token of the user and
  // would spend the new one as well.
  revoke_one_time_tokens(db, user.id, TokenPurpose::ResetPassword, now);
  auto token = issue_one_time_token(db, user.id, TokenPurpose::ResetPassword,
                                    config::kResetPasswordLifetime, now);
  sim::MailMessage m;
  m.to_email = user.email;
  m.to_name = user.name;
  m.kind = "reset-password";
  m.subject = "Reset your Quorbell password";
  m.deep_link = std::string(config::kDeepLinkScheme) + "://reset-password?token=" + token;
  m.web_link = public_url_ + "/reset-password?token=" + token;
  m.body = "Hi " + user.name +
           ",\n\nSomeone asked to reset the password of your Quorbell account. Choose a new "
           "password in the Quorbell app:\n\n" +
           m.deep_link + "\n\nOr in your browser:\n\n" + m.web_link +
           "\n\nThe link works once and expires in 1 hour. If you did not ask for this, you can "
           "ignore this message; your password stays as it is." +
           kMailFooter;
  outbox_.write(m, now);
  return true;
}

// The lookup and the insert share one write callback, so a second sign-up for the same address
// finds the account the first one created.
void AccountService::sign_up(const std::string& name, const std::string& email,
                             const std::string& password) {
  auto clean_email = normalize_email(email);
  auto clean_name = normalize_name(name);
  check_password(password);
  // Hashed before it is known whether the account exists, which keeps the hashing out of the write
  // callback. For an address already registered the result goes unused.
  auto hash = hasher_.hash(password);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    if (auto existing = find_user_by_email(db, clean_email)) {
      if (existing->email_verified) {
        throw AccountError(422, "USER_ALREADY_EXISTS",
                           "An account with this email already exists. Sign in or reset your "
                           "password.");
      }
      // The unverified account keeps its first name and password; what was typed this time is not
      // stored. The answer is dropped, so sign_up returns normally even when the hourly limit held
      // the mail back.
      send_verification(db, *existing, now);
      return;
    }
    auto user = create_user(db, clean_email, clean_name, hash, false, std::nullopt, now);
    send_verification(db, user, now);
  });
}

// The order matters: the throttle comes before any password work, and the state of the address is
// looked at after the password has proved right. Someone without the password therefore does not
// learn from EMAIL_NOT_VERIFIED that the account exists.
SignedIn AccountService::sign_in(const std::string& email, const std::string& password,
                                 const std::string& client) {
  // Trimmed but not passed through normalize_email, so a malformed address gets the same 401 as an
  // unknown one. Empty input is refused at once and counts as no failure.
  std::string clean = text::trim(email);
  if (clean.empty() || password.empty()) {
    throw AccountError(401, "INVALID_EMAIL_OR_PASSWORD", kInvalidCredentials);
  }
  auto now = clock_.now_ms();
  // Lower-cased so that spellings in different case share one failure count. The key is the typed
  // address, not a user id, so unknown addresses are throttled like known ones.
  std::string account_key = text::to_lower(clean);
  std::string client_key = client;
  throttle_sign_in(account_key, client_key, now);
  // Records one failure for the account and one for the client, then hands the error back for the
  // caller to throw. Calling it is what counts the attempt, so it must run once per refused
  // password.
  auto refuse = [&]() -> AccountError {
    account_failures_.failed(account_key, now);
    client_failures_.failed(client_key, now);
    return AccountError(401, "INVALID_EMAIL_OR_PASSWORD", kInvalidCredentials);
  };
  auto user = store_.read([&](Database& db) { return find_user_by_email(db, clean); });
  // An unknown address and an account without a password, such as one made through Google, get the
  // same answer. The decoy verification makes them take about as long as a wrong password does.
  if (!user || !user->password_hash) {
    hasher_.waste_time(password);
    throw refuse();
  }
  if (!hasher_.verify(*user->password_hash, password)) throw refuse();
  // The client's count is left as it is, so signing in to one account does not wipe out that
  // client's failures on others.
  account_failures_.succeeded(account_key);
  if (!user->email_verified) {
    // A new link at most once a minute and a few an hour, however often the user retries; the
    // answer says what happened.
    enum class Link { Sent, LastMinute, HourlyLimit };
    // The test of the last link and the issue of a new one share a write callback, so two retries
    // at the same moment cannot both find the minute free. The minute is tested first, so quick
    // retries do not use up the hourly allowance: 59,999 ms after the last token answers
    // LastMinute, 60,000 ms goes on to send_verification.
    Link link = store_.write([&](Database& db) {
      auto last = last_issued(db, user->id, TokenPurpose::VerifyEmail);
      if (last && now - *last < kMinute) return Link::LastMinute;
      return send_verification(db, *user, now) ? Link::Sent : Link::HourlyLimit;
    });
    constexpr const char* kVerifyFirst = "Please verify your email address before signing in. ";
    // Thrown after store_.write has returned, so the exception does not cut through the write that
    // stores the token just mailed.
    throw AccountError(
        403, "EMAIL_NOT_VERIFIED",
        std::string(kVerifyFirst) +
            (link == Link::Sent ? "We have sent you a new verification link."
             : link == Link::LastMinute
                 ? "A verification link was sent less than a minute ago, so no new one was "
                   "sent. Check your inbox."
                 : "Several verification links were sent in the last hour, so no new one was "
                   "sent. Check your inbox for the latest one."));
  }
  auto session = store_.write([&](Database& db) { return create_session(db, user->id, now); });
  return {*user, session};
}

// A malformed address is answered with an error, but the result of send_reset is dropped, so a
// held-back mail does not show. Accounts without a password are served too, which is how a
// Google-only account can get its first one.
void AccountService::request_password_reset(const std::string& email) {
  auto clean = normalize_email(email);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    if (auto user = find_user_by_email(db, clean)) send_reset(db, *user, now);
  });
}

void AccountService::reset_password(const std::string& token, const std::string& new_password) {
  // Tested before the token is touched, so a password that breaks the rules does not cost the user
  // the link.
  check_password(new_password);
  // An early test that spares the hashing for a dead link. It reserves nothing; the token is
  // consumed in the write below, which decides.
  if (!reset_token_usable(token)) {
    throw AccountError(400, "INVALID_TOKEN",
                       "This reset link is invalid or has expired. Request a new link.");
  }
  auto hash = hasher_.hash(new_password);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    // Consumed here, under the write lock: of two racing requests only one succeeds.
    auto used = consume_one_time_token(db, token, {TokenPurpose::ResetPassword}, now);
    // Reached although the early test passed when the link expired or was used while the password
    // was being hashed.
    if (!used) {
      throw AccountError(400, "INVALID_TOKEN",
                         "This reset link is invalid or has expired. Request a new link.");
    }
    set_user_password(db, used->user_id, hash, now);
    set_email_verified(db, used->user_id, now);
    revoke_one_time_tokens(db, used->user_id, TokenPurpose::ResetPassword, now);
    delete_all_sessions(db, used->user_id);
  });
}

// Reads without spending, so a page can ask before showing its form and the link still works
// afterwards.
bool AccountService::reset_token_usable(const std::string& token) const {
  auto now = clock_.now_ms();
  return store_.read([&](Database& db) {
    return one_time_token_usable(db, token, TokenPurpose::ResetPassword, now);
  });
}

// Answers for verification tokens alone: a SignIn token gives false here even though
// sign_in_with_link would accept it.
bool AccountService::verify_token_usable(const std::string& token) const {
  auto now = clock_.now_ms();
  return store_.read([&](Database& db) {
    return one_time_token_usable(db, token, TokenPurpose::VerifyEmail, now);
  });
}

// Spending the token, verifying the address and opening the session belong to one write. A reset
// token is refused here and stays usable for its own purpose.
SignedIn AccountService::sign_in_with_link(const std::string& token) {
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    auto used =
        consume_one_time_token(db, token, {TokenPurpose::VerifyEmail, TokenPurpose::SignIn}, now);
    if (!used) {
      throw AccountError(400, "INVALID_TOKEN", "This sign-in link is invalid or has expired.");
    }
    // A SignIn token comes from verify_email_in_browser, which has already verified the address.
    if (used->purpose == TokenPurpose::VerifyEmail) set_email_verified(db, used->user_id, now);
    // Read after the update above, so the returned user already shows the address as verified.
    auto user = find_user(db, used->user_id);
    if (!user)
      throw AccountError(400, "INVALID_TOKEN", "This sign-in link is invalid or has expired.");
    return SignedIn{*user, create_session(db, user->id, now)};
  });
}

// Trades the mailed token for a SignIn token and opens no session itself. The session is created
// when that second token reaches sign_in_with_link, so the browser does not end up holding one.
std::string AccountService::verify_email_in_browser(const std::string& token) {
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    auto used = consume_one_time_token(db, token, {TokenPurpose::VerifyEmail}, now);
    if (!used) {
      throw AccountError(400, "INVALID_TOKEN",
                         "This verification link is invalid or has expired. Sign in to get a new "
                         "one.");
    }
    set_email_verified(db, used->user_id, now);
    return issue_one_time_token(db, used->user_id, TokenPurpose::SignIn,
                                config::kSignInLinkLifetime, now);
  });
}

void AccountService::rename(const std::string& user_id, const std::string& name) {
  auto clean = normalize_name(name);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) { set_user_name(db, user_id, clean, now); });
}

// The current password is checked before the rules for the new one, so a wrong current password is
// reported first.
void AccountService::change_password(const ActiveSession& session, const std::string& current,
                                     const std::string& next, bool revoke_other_sessions) {
  // The this-> is needed: the local variable hides the method of the same name already in its own
  // initializer.
  auto user = this->user(session.user_id);
  if (!user) throw AccountError(401, "UNAUTHORIZED", "Please sign in again.");
  if (!user->password_hash) {
    throw AccountError(400, "NO_PASSWORD_SET",
                       "This account has no password yet. Use \"Forgot password?\" on the sign-in "
                       "screen to set one.");
  }
  if (!hasher_.verify(*user->password_hash, current)) {
    throw AccountError(400, "INVALID_PASSWORD", "Your current password is incorrect.");
  }
  check_password(next);
  auto hash = hasher_.hash(next);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    set_user_password(db, user->id, hash, now);
    // Keeps the session that made the request, so the user stays signed in where the password was
    // changed.
    if (revoke_other_sessions) delete_other_sessions(db, user->id, session.session_id);
  });
}

void AccountService::add_password(const std::string& user_id, const std::string& password) {
  auto user = this->user(user_id);
  if (!user) throw AccountError(401, "UNAUTHORIZED", "Please sign in again.");
  // Gives the common refusal before the slow hash. The test is repeated inside the write, since
  // another request can set a password in between.
  if (user->password_hash) {
    throw AccountError(400, "PASSWORD_ALREADY_SET",
                       "This account already has a password. Use \"Change password\" instead.");
  }
  check_password(password);
  auto hash = hasher_.hash(password);
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    // A password added meanwhile (another window) is never replaced from here.
    auto current = find_user(db, user_id);
    if (!current || current->password_hash) {
      throw AccountError(400, "PASSWORD_ALREADY_SET",
                         "This account already has a password. Use \"Change password\" instead.");
    }
    set_user_password(db, user_id, hash, now);
  });
}

// An unknown user also answers false.
bool AccountService::has_password(const std::string& user_id) const {
  auto user = this->user(user_id);
  return user && user->password_hash.has_value();
}

void AccountService::sign_out(const std::string& session_id) {
  store_.write([&](Database& db) { delete_session(db, session_id); });
}

// Tries three ways in order: the account linked to id.sub, then an account with the same address,
// then a new account. The link goes first, so a user whose Google address has changed since still
// reaches the same account.
SignedIn AccountService::sign_in_with_google(const sim::GoogleIdentity& id) {
  auto now = clock_.now_ms();
  return store_.write([&](Database& db) {
    std::optional<User> user;
    if (auto linked = find_linked_user(db, "google", id.sub)) {
      user = find_user(db, *linked);
    } else if (auto existing = find_user_by_email(db, id.email)) {
      // Google vouches for the address; an account whose owner never proved it is not joined,
      // or whoever registered the address first would share the account.
      if (!existing->email_verified) {
        throw AccountError(401, "ACCOUNT_NOT_LINKED",
                           "This email is already registered with a password, or has not been "
                           "verified yet. Sign in with your password or verify your email first.");
      }
      // No account is linked to this id.sub, so a Google link found here belongs to a different
      // Google identity. It is refused rather than replaced.
      if (has_linked_provider(db, existing->id, "google")) {
        throw AccountError(409, "UNABLE_TO_LINK_ACCOUNT",
                           "Unable to link your Google account. Please sign in and try again.");
      }
      link_provider(db, existing->id, "google", id.sub, id.email, now);
      user = existing;
    } else {
      // Without a name from Google, the part of the address before the '@' serves: with the '@' at
      // index 3, the first three characters.
      std::string name = id.name.empty() ? id.email.substr(0, id.email.find('@')) : id.name;
      // Created without a password and already verified, so has_password answers false and
      // add_password can set one later.
      user = create_user(db, id.email, name, std::nullopt, true,
                         id.picture.empty() ? std::nullopt : std::optional(id.picture), now);
      link_provider(db, user->id, "google", id.sub, id.email, now);
    }
    // Covers a link whose user can no longer be found; the other two branches set user.
    if (!user) throw AccountError(401, "UNAUTHORIZED", "Google sign-in failed.");
    if (!id.picture.empty()) set_user_image_if_missing(db, user->id, id.picture, now);
    // Read again so that the answer includes a picture stored by the line above.
    auto fresh = find_user(db, user->id);
    return SignedIn{*fresh, create_session(db, user->id, now)};
  });
}

void AccountService::link_google(const std::string& user_id, const sim::GoogleIdentity& id) {
  auto now = clock_.now_ms();
  store_.write([&](Database& db) {
    auto user = find_user(db, user_id);
    if (!user) throw AccountError(401, "UNAUTHORIZED", "Please sign in again.");
    if (auto linked = find_linked_user(db, "google", id.sub)) {
      // Linking the same Google account again succeeds without changing anything, so a repeated
      // request does no harm.
      if (*linked == user_id) return;
      throw AccountError(409, "ACCOUNT_ALREADY_LINKED_TO_DIFFERENT_USER",
                         "This Google account is already connected to another Quorbell account.");
    }
    if (!text::iequals(user->email, id.email)) {
      throw AccountError(400, "EMAIL_DOES_NOT_MATCH",
                         "The selected Google account does not match your Quorbell email "
                         "address.");
    }
    // At this point id.sub is linked to nobody, so an existing link means another Google account;
    // an account holds one at most.
    if (has_linked_provider(db, user_id, "google")) {
      throw AccountError(409, "UNABLE_TO_LINK_ACCOUNT",
                         "Another Google account is already connected to your Quorbell account.");
    }
    link_provider(db, user_id, "google", id.sub, id.email, now);
    // The addresses matched above and Google vouches for its own, so linking also verifies an
    // account that was still unverified.
    set_email_verified(db, user_id, now);
    if (!id.picture.empty()) set_user_image_if_missing(db, user_id, id.picture, now);
  });
}

// Opens a read of its own. The callbacks above use find_user on the db they were given, which
// keeps their tests and writes together.
std::optional<User> AccountService::user(const std::string& id) const {
  return store_.read([&](Database& db) { return find_user(db, id); });
}

bool AccountService::google_connected(const std::string& user_id) const {
  return store_.read([&](Database& db) { return has_linked_provider(db, user_id, "google"); });
}

}  // namespace qb::account
