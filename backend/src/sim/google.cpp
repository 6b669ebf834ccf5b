/*
 * Plays Google's side of the OAuth authorization code flow with PKCE, locally. A GET on the
 * consent page checks the client's parameters and shows account forms that carry them along; the
 * POST checks them again, stores a hashed one-time code and redirects back with it. The token
 * endpoint redeems that code once, against the stored challenge, and answers with a signed ID
 * token that can be checked here or with the published key. The constructor loads or creates the
 * signing key before any of this works; after that, the codes table is the state the steps share.
 */
#include "sim/google.hpp"

#include <sodium.h>

#include <cctype>
#include <variant>

#include "config.hpp"
#include "http/errors.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace qb::sim {

using http::Request;
using http::Response;
using nlohmann::json;
namespace g = config::google;

namespace {

// The mobile branch of redirect_allowed cuts this many characters off a client identifier without
// testing for the suffix, so each mobile client id in the configuration has to end with it.
constexpr std::string_view kGoogleSuffix = ".apps.googleusercontent.com";

// The kind decides which redirect URIs are accepted, while the secret decides whether the token
// endpoint asks for one; the two are independent.
struct Client {
  const char* id;
  const char* secret;  // null: a public client (mobile) without a secret
  enum Kind { Desktop, Mobile, Web } kind;
};

// A client missing from this table is refused at the consent page and at the token endpoint, and
// an ID token naming it as audience fails verification.
const Client kClients[] = {
    {g::kDesktopClientId, g::kDesktopClientSecret, Client::Desktop},
    {g::kIosClientId, nullptr, Client::Mobile},
    {g::kAndroidClientId, nullptr, Client::Mobile},
    {g::kWebClientId, g::kWebClientSecret, Client::Web},
};

// Compares the whole identifier, case included. The pointer refers to the static table, so callers
// may keep it; null means the client is unknown.
const Client* find_client(const std::string& id) {
  for (const auto& c : kClients)
    if (id == c.id) return &c;
  return nullptr;
}

// Installed apps redirect to a loopback address on any port; mobile apps to the reversed client
// identifier scheme; the web client only to the service's own callback.
bool redirect_allowed(const Client& client, const std::string& uri, const std::string& public_url) {
  switch (client.kind) {
    case Client::Desktop: {
      // Each prefix ends with the port's colon, so a URI without an explicit port is refused, and
      // so is a host that merely begins like a loopback name.
      for (std::string_view host : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
        if (uri.rfind(host, 0) != 0) continue;
        std::size_t i = host.size(), digits = 0;
        while (i < uri.size() && std::isdigit(static_cast<unsigned char>(uri[i]))) ++i, ++digits;
        return digits > 0 && digits <= 5 && (i == uri.size() || uri[i] == '/' || uri[i] == '?');
      }
      return false;
    }
    case Client::Mobile: {
      std::string id = client.id;
      // An id "123-abc.apps.googleusercontent.com" leaves "123-abc", so the accepted URIs begin
      // with "com.googleusercontent.apps.123-abc:/". The scheme is compared without regard to
      // case, as URI schemes are case-insensitive.
      std::string prefix = id.substr(0, id.size() - kGoogleSuffix.size());
      std::string scheme = "com.googleusercontent.apps." + prefix;
      return text::starts_with_icase(uri, scheme + ":/") &&
             uri.find("oauth2redirect") != std::string::npos;
    }
    case Client::Web:
      // The comparison is exact, so a trailing slash, an added query or another spelling of the
      // host is refused. The public URL must therefore be configured without a trailing slash.
      return uri == public_url + "/api/auth/callback/google" ||
             uri == public_url + "/api/connectors/calendar/callback";
  }
  return false;
}

// Checks only the form that PKCE allows: 43 to 128 unreserved characters. An S256 challenge
// encodes 32 hash bytes as 43 characters without padding; one sent with a trailing "=" is refused
// here.
bool valid_challenge(const std::string& c) {
  if (c.size() < 43 || c.size() > 128) return false;
  for (unsigned char ch : c)
    if (!std::isalnum(ch) && ch != '-' && ch != '_' && ch != '.' && ch != '~') return false;
  return true;
}

// Escapes the title but inserts the body as it is, because the body is markup. Callers must escape
// each outside value they put into it.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         text::html_escape(title) +
         "</title><style>"
         "body{font-family:system-ui,sans-serif;background:#f1f3f4;color:#202124;margin:0}"
         "main{max-width:26rem;margin:3rem auto;background:#fff;border-radius:8px;padding:2rem;"
         "box-shadow:0 1px 3px #0003}h1{font-size:1.4rem;margin:0 0 .5rem}"
         ".note{background:#fef7e0;border-radius:4px;padding:.6rem .8rem;font-size:.9rem}"
         "form{margin:.6rem 0}button{font:inherit;cursor:pointer}"
         ".account{display:block;width:100%;text-align:left;padding:.7rem;border:1px solid #dadce0;"
         "border-radius:6px;background:#fff}.account:hover{background:#f8f9fa}"
         ".account small{display:block;color:#5f6368}label{display:block;margin:.4rem 0 .1rem}"
         "input{font:inherit;width:100%;box-sizing:border-box;padding:.4rem}"
         ".row{display:flex;gap:.5rem;justify-content:flex-end;margin-top:.6rem}"
         "</style></head><body><main>" +
         body + "</main></body></html>";
}

// Used when there is no redirect URI that may be followed, or when the user has to correct the
// form; it stays on this page and never redirects.
Response error_page(const std::string& error, const std::string& description) {
  return Response::html(
      page("Sign-in error", "<h1>Sign-in error (local test Google)</h1><p><strong>Error 400: " +
                                text::html_escape(error) + "</strong></p><p>" +
                                text::html_escape(description) + "</p>"),
      400);
}

// Escapes both parts, so a state or redirect URI containing quotes or ampersands comes back
// unchanged when the browser posts the form.
std::string hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + text::html_escape(name) + "\" value=\"" +
         text::html_escape(value) + "\">";
}

std::string json_b64(const json& j) { return crypto::base64url_encode(j.dump()); }

}  // namespace

GoogleSim::GoogleSim(store::Store& store, const Clock& clock, std::string public_url)
    : store_(store), clock_(clock), public_url_(std::move(public_url)) {
  // One signing key per data directory, kept so that tokens stay verifiable across restarts.
  store_.write([&](store::Database& db) {
    // Taking the oldest row keeps the choice the same at each start, even if the table should hold
    // several keys.
    auto st = db.prepare("SELECT kid, secret_key FROM sim_google_keys ORDER BY created_at LIMIT 1");
    if (st.step()) {
      kid_ = st.text(0);
      secret_key_ = st.blob(1);
      return;
    }
    std::string pk(crypto_sign_PUBLICKEYBYTES, '\0'), sk(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                        reinterpret_cast<unsigned char*>(sk.data()));
    // The key id is the first 8 bytes of the public key's hash, written as 16 hex digits. It goes
    // into token headers and the published key set, and verification compares it.
    kid_ = crypto::hex_encode(crypto::sha256(pk).substr(0, 8));
    secret_key_ = sk;
    db.prepare("INSERT INTO sim_google_keys (kid, secret_key, created_at) VALUES (?1, ?2, ?3)")
        .bind_all(kid_, store::Blob{sk}, clock_.now_ms())
        .run();
  });
  // Only the secret key is stored. libsodium's Ed25519 secret key contains the public key, so it
  // is extracted here for a loaded and a new key alike.
  public_key_.assign(crypto_sign_PUBLICKEYBYTES, '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(public_key_.data()),
                               reinterpret_cast<const unsigned char*>(secret_key_.data()));
}

const std::vector<GoogleAccount>& GoogleSim::test_accounts() {
  static const std::vector<GoogleAccount> accounts = {
      {"avery.quinn@example.com", "Avery Quinn"},
      {"jordan.lee@example.org", "Jordan Lee"},
      {"sam.okafor@example.net", "Sam Okafor"},
  };
  return accounts;
}

std::string GoogleSim::subject_for(const std::string& email) {
  // Google subjects are long decimal numbers; derive one from the address.
  auto digest = crypto::sha256("quorbell-sim-google:" + text::to_lower(email));
  // The leading 1 rules out a leading zero. Each of ten hash bytes then adds its value modulo 100
  // as two digits, so the result always has 21. A byte of 171 adds "7" (171 % 100 / 10) and "1"
  // (171 % 10); a byte of 205 adds "05".
  std::string sub = "1";
  for (int i = 0; i < 10; ++i)
    sub += std::to_string(static_cast<unsigned char>(digest[i]) % 100 / 10) +
           std::to_string(static_cast<unsigned char>(digest[i]) % 10);
  return sub;
}

std::string GoogleSim::authorization_endpoint() const {
  return public_url_ + g::kPathPrefix + "/o/oauth2/v2/auth";
}
std::string GoogleSim::token_endpoint() const { return public_url_ + g::kPathPrefix + "/token"; }
// Written into the `iss` claim and compared exactly during verification, so ID tokens stop
// verifying when the public URL changes.
std::string GoogleSim::issuer() const { return public_url_ + g::kPathPrefix; }

// The handlers capture `this`, so this object has to outlive the router they are registered with.
void GoogleSim::add_routes(http::Router& router) const {
  std::string p = g::kPathPrefix;
  router.get(p + "/o/oauth2/v2/auth", [this](const Request& r) { return authorize_page(r); });
  router.post(p + "/o/oauth2/v2/auth", [this](const Request& r) { return authorize_choice(r); },
              {.max_body = 16 * 1024});
  router.post(p + "/token", [this](const Request& r) { return token(r); }, {.max_body = 16 * 1024});
  router.get(p + "/oauth2/v3/certs", [this](const Request& r) { return certs(r); });
  router.get(p + "/avatar/{file}", [this](const Request& r) { return avatar(r); });
}

namespace {

struct AuthParams {
  std::string client_id, redirect_uri, response_type, scope, state, challenge, method, login_hint;
};

// Reads the same names from the query of the GET and the form of the POST. An absent parameter
// becomes an empty string, so the checks treat missing and empty alike.
AuthParams read_params(const std::map<std::string, std::string>& q) {
  auto get = [&](const char* k) {
    auto it = q.find(k);
    return it == q.end() ? std::string() : it->second;
  };
  return {get("client_id"), get("redirect_uri"),   get("response_type"),         get("scope"),
          get("state"),     get("code_challenge"), get("code_challenge_method"), get("login_hint")};
}

// Checks that cannot be reported to the redirect URI end on an error page; the others are sent
// back to the client as `error`.
std::optional<Response> check_params(const AuthParams& p, const std::string& public_url) {
  // The order matters: the client has to be known before its redirect URI can be judged, and the
  // URI has to be accepted before `bounce` may send the browser there.
  const Client* client = find_client(p.client_id);
  if (!client) return error_page("invalid_client", "The OAuth client was not found.");
  if (!redirect_allowed(*client, p.redirect_uri, public_url)) {
    return error_page("redirect_uri_mismatch",
                      "The redirect URI in the request does not match the ones authorized for "
                      "the OAuth client.");
  }
  // Returns the client's state with the error, so that the client can match the answer to the
  // request it started.
  auto bounce = [&](const char* error, const char* description) {
    std::string url = text::add_query(p.redirect_uri, "error", error);
    url = text::add_query(url, "error_description", description);
    if (!p.state.empty()) url = text::add_query(url, "state", p.state);
    return Response::redirect(url);
  };
  if (p.response_type != "code")
    return bounce("unsupported_response_type", "Only response_type=code is supported.");
  if (p.challenge.empty())
    return bounce("invalid_request", "Missing code_challenge: PKCE is required.");
  if (p.method != "S256") return bounce("invalid_request", "code_challenge_method must be S256.");
  if (!valid_challenge(p.challenge)) return bounce("invalid_request", "Malformed code_challenge.");
  return std::nullopt;
}

}  // namespace

Response GoogleSim::authorize_page(const Request& req) const {
  auto p = read_params(req.query());
  if (auto problem = check_params(p, public_url_)) return *problem;

  // Every form repeats the request's parameters, since nothing is stored between showing the page
  // and the choice. The login hint is left out because by then the form carries the chosen
  // address.
  std::string carry = hidden("client_id", p.client_id) + hidden("redirect_uri", p.redirect_uri) +
                      hidden("response_type", p.response_type) + hidden("scope", p.scope) +
                      hidden("state", p.state) + hidden("code_challenge", p.challenge) +
                      hidden("code_challenge_method", p.method);
  std::string action = text::html_escape(std::string(g::kPathPrefix) + "/o/oauth2/v2/auth");
  std::string body =
      "<h1>Choose an account</h1><p>to continue to Quorbell</p>"
      "<p class=\"note\">This is a <strong>local test Google</strong> sign-in page served by your "
      "Quorbell local service. No data is sent to Google; the accounts below exist only on this "
      "computer.</p>";
  if (p.scope.find("/auth/calendar") != std::string::npos) {
    body +=
        "<p><strong>Quorbell wants to see, edit, share and delete your Google Calendar "
        "calendars and events.</strong> The calendars are local test calendars of this "
        "computer.</p>";
  }
  auto account_form = [&](const std::string& email, const std::string& name) {
    return "<form method=\"post\" action=\"" + action + "\">" + carry + hidden("email", email) +
           hidden("name", name) + "<button class=\"account\" type=\"submit\">" +
           text::html_escape(name) + "<small>" + text::html_escape(email) +
           "</small></button></form>";
  };
  std::string hint = text::trim(p.login_hint);
  bool hint_listed = false;
  for (const auto& a : test_accounts()) hint_listed = hint_listed || text::iequals(a.email, hint);
  if (!hint.empty() && !hint_listed && text::looks_like_email(hint)) {
    body += account_form(hint, hint.substr(0, hint.find('@')));
  }
  for (const auto& a : test_accounts()) body += account_form(a.email, a.name);
  body += "<form method=\"post\" action=\"" + action + "\">" + carry +
          "<p><strong>Use another test account</strong></p>"
          "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" "
          "required placeholder=\"you@example.com\" value=\"" +
          text::html_escape(hint_listed ? "" : hint) +
          "\"><label for=\"name\">Name</label><input id=\"name\" name=\"name\" maxlength=\"100\" "
          "placeholder=\"Your name\"><div class=\"row\"><button type=\"submit\">Continue</button>"
          "</div></form>";
  body += "<form method=\"post\" action=\"" + action + "\">" + carry + hidden("cancel", "1") +
          "<div class=\"row\"><button type=\"submit\">Cancel</button></div></form>";
  return Response::html(page("Sign in - local test Google", body));
}

Response GoogleSim::authorize_choice(const Request& req) const {
  auto form = text::parse_form(req.body);
  auto p = read_params(form);
  // The hidden fields come back from the browser and may differ from what the page checked, so the
  // same checks run again before a redirect is built or a code stored.
  if (auto problem = check_params(p, public_url_)) return *problem;
  auto with_state = [&](std::string url) {
    return p.state.empty() ? url : text::add_query(url, "state", p.state);
  };
  // Must come before the address is validated, because the cancel form sends no e-mail.
  if (form.count("cancel")) {
    return Response::redirect(
        with_state(text::add_query(p.redirect_uri, "error", "access_denied")));
  }
  std::string email = text::trim(form["email"]);
  std::string name = text::trim(text::strip_controls(form["name"]));
  if (!text::looks_like_email(email) || email.size() > config::kEmailMax) {
    return error_page("invalid_request", "Enter a valid e-mail address for the test account.");
  }
  if (name.empty()) name = email.substr(0, email.find('@'));
  if (name.size() > config::kNameMax) name.resize(config::kNameMax);

  // The plain code exists only in the redirect. The table keeps its hash, and the exchange hashes
  // what it receives to find the row.
  std::string code = "4/sim-" + crypto::random_token(32);
  auto now = clock_.now_ms();
  // Stores everything the exchange has to compare or assert: client, redirect URI, challenge and
  // identity. The expiry is in milliseconds, like the clock.
  store_.write([&](store::Database& db) {
    db.prepare(
          "INSERT INTO sim_google_codes (code_hash, client_id, redirect_uri, code_challenge, sub, "
          "email, name, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind_all(store::Blob{crypto::sha256(code)}, p.client_id, p.redirect_uri, p.challenge,
                  subject_for(email), email, name, now, now + g::kCodeLifetime)
        .run();
  });
  // The requested scope is only echoed in the redirect and is not stored with the code.
  std::string url = text::add_query(p.redirect_uri, "code", code);
  url = text::add_query(url, "scope", p.scope.empty() ? "openid email profile" : p.scope);
  return Response::redirect(with_state(url));
}

// Works in two stages: the request and client are checked first without the store, then the code
// is checked and consumed in one write. The token is built only after that write has succeeded.
TokenAnswer GoogleSim::exchange(const std::map<std::string, std::string>& form) const {
  auto get = [&](const char* k) {
    auto it = form.find(k);
    return it == form.end() ? std::string() : it->second;
  };
  auto fail = [](int status, const char* error, const char* description) {
    return TokenAnswer{status, {{"error", error}, {"error_description", description}}};
  };
  if (get("grant_type") != "authorization_code") {
    return fail(400, "unsupported_grant_type", "Invalid grant_type.");
  }
  const Client* client = find_client(get("client_id"));
  if (!client) return fail(401, "invalid_client", "The OAuth client was not found.");
  // Clients with a null secret skip this check; for them, the PKCE verifier is what ties the
  // exchange to whoever started the sign-in.
  if (client->secret && !crypto::equal_constant_time(get("client_secret"), client->secret)) {
    return fail(401, "invalid_client", "Unauthorized: the client secret is missing or wrong.");
  }
  std::string code = get("code");
  if (code.empty()) return fail(400, "invalid_request", "Missing required parameter: code");
  std::string verifier = get("code_verifier");
  if (verifier.empty()) return fail(400, "invalid_request", "Missing code verifier.");

  auto now = clock_.now_ms();
  struct Grant {
    std::string client_id, redirect_uri, challenge, sub, email, name;
  };
  // Looking up the code, checking it and marking it used belong in this one write call. If they
  // were split, two exchanges could both find the code unused.
  auto outcome = store_.write([&](store::Database& db) -> std::variant<TokenAnswer, Grant> {
    auto digest = crypto::sha256(code);
    auto st = db.prepare(
        "SELECT client_id, redirect_uri, code_challenge, sub, email, name, expires_at, used_at "
        "FROM sim_google_codes WHERE code_hash = ?1");
    st.bind_all(store::Blob{digest});
    if (!st.step()) return fail(400, "invalid_grant", "Malformed auth code.");
    Grant grant{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)};
    // Tested before expiry, so a redeemed code is still reported as used after its lifetime. A
    // code is already expired at the exact millisecond of `expires_at`.
    if (!st.is_null(7)) return fail(400, "invalid_grant", "The code has already been used.");
    if (st.integer(6) <= now) return fail(400, "invalid_grant", "The code has expired.");
    if (grant.client_id != client->id) {
      return fail(400, "invalid_grant", "The code was issued to another client.");
    }
    // The client must repeat the redirect URI exactly as it was when the code was issued.
    if (grant.redirect_uri != get("redirect_uri")) {
      return fail(400, "redirect_uri_mismatch", "Bad Request: redirect_uri does not match.");
    }
    // Repeats the S256 calculation on the verifier: hash the text, then base64url. The encoder
    // must omit padding, because valid_challenge admits no "=" and the two strings are compared
    // whole.
    auto expected = crypto::base64url_encode(crypto::sha256(verifier));
    if (!crypto::equal_constant_time(expected, grant.challenge)) {
      return fail(400, "invalid_grant", "Invalid code verifier.");
    }
    // Reached only when all checks have passed, so a failed attempt does not use up the code.
    db.prepare("UPDATE sim_google_codes SET used_at = ?2 WHERE code_hash = ?1")
        .bind_all(store::Blob{digest}, now)
        .run();
    return grant;
  });
  if (auto* answer = std::get_if<TokenAnswer>(&outcome)) return *answer;
  const auto& grant = std::get<Grant>(outcome);

  // JWT times are in whole seconds while the clock and the configured lifetime are in
  // milliseconds: 1700000000500 becomes 1700000000.
  std::int64_t iat = now / 1000;
  // Takes the text before the first space: "Avery Quinn" gives "Avery". Without a space, `find`
  // returns npos and the whole name is used.
  std::string given = grant.name.substr(0, grant.name.find(' '));
  json claims = {{"iss", issuer()},
                 {"azp", grant.client_id},
                 {"aud", grant.client_id},
                 {"sub", grant.sub},
                 {"email", grant.email},
                 {"email_verified", true},
                 {"name", grant.name},
                 {"given_name", given},
                 {"picture", public_url_ + g::kPathPrefix + "/avatar/" + grant.sub + ".svg"},
                 {"iat", iat},
                 {"exp", iat + g::kIdTokenLifetime / 1000}};
  // The access and refresh tokens are fresh random strings that are not recorded here; the
  // identity travels in the ID token alone.
  return TokenAnswer{200,
                     {{"access_token", "ya29.sim-" + crypto::random_token(32)},
                      {"expires_in", 3599},
                      {"refresh_token", "1//sim-" + crypto::random_token(32)},
                      {"scope",
                       "openid https://www.googleapis.com/auth/userinfo.email "
                       "https://www.googleapis.com/auth/userinfo.profile"},
                      {"token_type", "Bearer"},
                      {"id_token", sign_id_token(claims)}}};
}

// Signs the encoded "header.payload" text, not the JSON itself, as JWT requires. The claims are
// taken as given, with no check of issuer or expiry.
std::string GoogleSim::sign_id_token(const json& claims) const {
  std::string input =
      json_b64({{"alg", "EdDSA"}, {"kid", kid_}, {"typ", "JWT"}}) + "." + json_b64(claims);
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                       reinterpret_cast<const unsigned char*>(secret_key_.data()));
  return input + "." + crypto::base64url_encode(sig);
}

// Goes from form to key, signature and then claims, so no claim is relied on before the signature
// holds. The first failure sets `reason`, if the caller passed one, and yields nullopt; on success
// `reason` is left untouched.
std::optional<GoogleIdentity> GoogleSim::verify_id_token(const std::string& token,
                                                         std::string* reason) const {
  auto no = [&](const char* why) -> std::optional<GoogleIdentity> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  auto dot1 = token.find('.');
  // Without a first dot, the second stays npos as well, so one test covers both. The size limit
  // applies before anything is decoded.
  auto dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string::npos || token.size() > 8192) return no("malformed");
  auto header_raw = crypto::base64url_decode(std::string_view(token).substr(0, dot1));
  auto payload_raw =
      crypto::base64url_decode(std::string_view(token).substr(dot1 + 1, dot2 - dot1 - 1));
  auto sig = crypto::base64url_decode(std::string_view(token).substr(dot2 + 1));
  if (!header_raw || !payload_raw || !sig) return no("malformed");
  // Parsing with exceptions turned off gives a discarded value for bad JSON, which then fails the
  // object test.
  json header = json::parse(*header_raw, nullptr, false);
  json claims = json::parse(*payload_raw, nullptr, false);
  if (!header.is_object() || !claims.is_object()) return no("malformed");
  // The algorithm is fixed here rather than taken from the token, so a header cannot select
  // another way of checking.
  if (header.value("alg", "") != "EdDSA" || header.value("kid", "") != kid_)
    return no("unknown key");
  // The length is tested first because libsodium reads exactly crypto_sign_BYTES from the pointer.
  // The signed message is the received text up to the second dot; JSON serialized again might
  // differ in bytes.
  if (sig->size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(token.data()), dot2,
                                  reinterpret_cast<const unsigned char*>(public_key_.data())) !=
          0) {
    return no("bad signature");
  }
  // A claim that is absent or not a string reads as empty, so claims of the wrong type do not
  // throw.
  auto str = [&](const char* k) {
    auto it = claims.find(k);
    return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (str("iss") != issuer()) return no("wrong issuer");
  std::string aud = str("aud");
  const Client* client = find_client(aud);
  if (!client) return no("wrong audience");
  // `exp` is in seconds and is scaled to milliseconds: 1700000000 becomes 1700000000000, and the
  // token is refused from that very millisecond on. A missing or fractional value counts as
  // expired.
  auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number_integer() ||
      exp->get<std::int64_t>() * 1000 <= clock_.now_ms()) {
    return no("expired");
  }
  // Only the boolean true passes; the string "true" or the number 1 does not.
  auto verified = claims.find("email_verified");
  if (verified == claims.end() || *verified != true) return no("email not verified");
  // Subject and address are required, while name and picture may be empty. The audience is passed
  // on so the caller can tell which client the token was issued to.
  GoogleIdentity id{str("sub"), str("email"), str("name"), str("picture"), aud};
  if (id.sub.empty() || !text::looks_like_email(id.email)) return no("incomplete");
  return id;
}

Response GoogleSim::token(const Request& req) const {
  auto type = text::to_lower(req.header("content-type").value_or(""));
  // Matches only the beginning, so "application/x-www-form-urlencoded; charset=utf-8" is accepted.
  // A missing header reads as empty and is refused.
  if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
    return Response::json(
        {{"error", "invalid_request"}, {"error_description", "Send the request form-urlencoded."}},
        400);
  }
  auto answer = exchange(text::parse_form(req.body));
  auto res = Response::json(answer.body, answer.status);
  res.headers.set("Pragma", "no-cache");
  return res;
}

// Publishes the public key as a JWK set with a single entry. Its `kid` equals the one in the token
// headers, and `x` is the raw key in base64url.
Response GoogleSim::certs(const Request&) const {
  return Response::json({{"keys", json::array({{{"kty", "OKP"},
                                                {"crv", "Ed25519"},
                                                {"alg", "EdDSA"},
                                                {"use", "sig"},
                                                {"kid", kid_},
                                                {"x", crypto::base64url_encode(public_key_)}}})}});
}

Response GoogleSim::avatar(const Request& req) const {
  std::string file = req.params.at("file");
  // Requires at least one character before ".svg", so the bare extension is answered with 404.
  if (file.size() < 5 || file.substr(file.size() - 4) != ".svg") {
    return http::error_response(404, "NOT_FOUND", "Not found.");
  }
  std::string sub = file.substr(0, file.size() - 4);
  // The colour depends only on the subject, so it stays the same between requests. A first hash
  // byte of 200 gives 200 % 6 = 2, the third colour.
  auto digest = crypto::sha256(sub);
  static const char* colors[] = {"#1a73e8", "#d93025", "#188038", "#e37400", "#9334e6", "#007b83"};
  const char* color = colors[static_cast<unsigned char>(digest[0]) % 6];
  std::string letter = "?";
  // The name comes from codes issued earlier for this subject. An unknown subject, an empty name
  // or one starting with something other than a letter or digit keeps the "?".
  store_.read([&](store::Database& db) {
    auto st = db.prepare("SELECT name FROM sim_google_codes WHERE sub = ?1 LIMIT 1");
    st.bind_all(sub);
    if (st.step() && !st.text(0).empty()) {
      unsigned char c = static_cast<unsigned char>(st.text(0)[0]);
      if (std::isalnum(c)) letter = std::string(1, static_cast<char>(std::toupper(c)));
    }
  });
  Response res;
  res.headers.set("Content-Type", "image/svg+xml");
  res.headers.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.headers.set("Cache-Control", "public, max-age=86400");
  res.body =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\" viewBox=\"0 0 96 96\">"
      "<circle cx=\"48\" cy=\"48\" r=\"48\" fill=\"" +
      std::string(color) +
      "\"/>"
      "<text x=\"48\" y=\"62\" font-family=\"sans-serif\" font-size=\"44\" fill=\"#fff\" "
      "text-anchor=\"middle\">" +
      text::html_escape(letter) + "</text></svg>";
  return res;
}

}  // namespace qb::sim
