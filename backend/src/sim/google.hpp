#pragma once
// A local stand-in for Google's OAuth 2.0 endpoints for installed and web applications: a
// consent page where the user picks a local test account, authorization codes bound to a PKCE
// S256 challenge, a token endpoint, and ID tokens signed with an Ed25519 key of this service.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/router.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace qb::sim {

struct GoogleAccount {
  std::string email;
  std::string name;
};

// The identity an ID token asserts, once verified.
struct GoogleIdentity {
  std::string sub;
  std::string email;
  std::string name;
  std::string picture;
  std::string audience;
};

struct TokenAnswer {
  int status = 200;
  nlohmann::json body;  // Google's success fields, or `error` and `error_description`
};

class GoogleSim {
 public:
  GoogleSim(store::Store& store, const Clock& clock, std::string public_url);

  // The accounts offered on the consent page (any other address can be typed in).
  static const std::vector<GoogleAccount>& test_accounts();
  // The stable subject identifier of an address.
  static std::string subject_for(const std::string& email);

  void add_routes(http::Router& router) const;

  std::string authorization_endpoint() const;
  std::string token_endpoint() const;
  std::string issuer() const;

  // The token endpoint's work on a form of `grant_type`, `code`, `client_id`, ...
  TokenAnswer exchange(const std::map<std::string, std::string>& form) const;

  // Verifies signature, issuer, audience (one of this service's client ids) and expiry.
  std::optional<GoogleIdentity> verify_id_token(const std::string& token,
                                                std::string* reason = nullptr) const;

  // Signs an ID token; public so that tests can make expired or foreign tokens.
  std::string sign_id_token(const nlohmann::json& claims) const;

 private:
  store::Store& store_;
  const Clock& clock_;
  std::string public_url_;
  std::string kid_;
  std::string secret_key_;
  std::string public_key_;

  http::Response authorize_page(const http::Request& req) const;
  http::Response authorize_choice(const http::Request& req) const;
  http::Response token(const http::Request& req) const;
  http::Response certs(const http::Request& req) const;
  http::Response avatar(const http::Request& req) const;
};

}  // namespace qb::sim
