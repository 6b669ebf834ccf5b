#pragma once
// What a user can do with an account: sign up, verify the address, sign in with a password or
// with Google, reset and change the password, rename, link Google, sign out. The HTTP endpoints
// and the service's web pages are thin layers over this.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "account/passwords.hpp"
#include "account/sessions.hpp"
#include "account/throttle.hpp"
#include "account/users.hpp"
#include "sim/google.hpp"
#include "sim/outbox.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::account {

// A refusal meant for the user: HTTP status, machine code and a sentence.
class AccountError : public std::runtime_error {
 public:
  AccountError(int status, std::string code, std::string message, std::int64_t retry_after_s = 0)
      : std::runtime_error(std::move(message)),
        status_(status),
        code_(std::move(code)),
        retry_after_s_(retry_after_s) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  // Seconds before trying again is worth it (429 answers); 0 otherwise.
  std::int64_t retry_after_s() const { return retry_after_s_; }

 private:
  int status_;
  std::string code_;
  std::int64_t retry_after_s_;
};

struct SignedIn {
  User user;
  SessionToken session;
};

class AccountService {
 public:
  AccountService(store::Store& store, const Clock& clock, const PasswordHasher& hasher,
                 sim::Outbox& outbox, std::string public_url);

  // Creates an unverified account and mails a verification link. Signing up again with the
  // address of an account that is still unverified mails a new link.
  void sign_up(const std::string& name, const std::string& email, const std::string& password);
  // Failed attempts are throttled per account and per client address (`client`, the peer's
  // address): past a few failures each further attempt waits longer, and an attempt during the
  // wait is refused with 429 before the password is checked.
  SignedIn sign_in(const std::string& email, const std::string& password,
                   const std::string& client = "");

  // Mails a reset link when the account exists; says nothing either way. Mail to one address
  // is limited per hour: past the limit the request is answered alike but nothing is sent.
  void request_password_reset(const std::string& email);
  // Sets the password, verifies the address (the link proved it) and ends every session.
  void reset_password(const std::string& token, const std::string& new_password);
  bool reset_token_usable(const std::string& token) const;

  // The token of an e-mailed sign-in or verification link: verifies the address if needed and
  // opens a session.
  SignedIn sign_in_with_link(const std::string& token);
  // The browser page of a verification link: verifies, and answers a short-lived sign-in token
  // for the "Open Quorbell" link.
  std::string verify_email_in_browser(const std::string& token);
  bool verify_token_usable(const std::string& token) const;

  void rename(const std::string& user_id, const std::string& name);
  void change_password(const ActiveSession& session, const std::string& current,
                       const std::string& next, bool revoke_other_sessions);
  void sign_out(const std::string& session_id);
  // Gives a password to an account that has none (after a Google-only sign-up).
  void add_password(const std::string& user_id, const std::string& password);
  bool has_password(const std::string& user_id) const;

  SignedIn sign_in_with_google(const sim::GoogleIdentity& identity);
  void link_google(const std::string& user_id, const sim::GoogleIdentity& identity);

  std::optional<User> user(const std::string& id) const;
  bool google_connected(const std::string& user_id) const;

 private:
  store::Store& store_;
  const Clock& clock_;
  const PasswordHasher& hasher_;
  sim::Outbox& outbox_;
  std::string public_url_;
  FailureThrottle account_failures_;
  FailureThrottle client_failures_;
  SendLimit mail_per_address_;

  void throttle_sign_in(const std::string& account_key, const std::string& client_key,
                        std::int64_t now);

  // Both answer false, and send nothing, when the address is at its hourly mail limit.
  bool send_verification(store::Database& db, const User& user, std::int64_t now);
  bool send_reset(store::Database& db, const User& user, std::int64_t now);
  bool mail_allowed(const User& user, std::int64_t now);
};

// Input checks shared with the pages; each throws AccountError.
std::string normalize_email(const std::string& email);
void check_password(const std::string& password);
std::string normalize_name(const std::string& name);

}  // namespace qb::account
