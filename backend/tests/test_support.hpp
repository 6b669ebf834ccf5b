/*
 * Builds a whole App inside the test process and passes requests straight to it, with no socket
 * between. The request helpers fill in an http::Request and hand it to send, which runs
 * App::handle and turns the response into an Answer. The account helpers chain these calls: they
 * sign up, find the mail in the outbox, redeem its one-time token and return the session token
 * that later calls pass on as a bearer token.
 */
#pragma once
// In-process harness: a fresh data directory, a clock the test moves, and request helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app.hpp"
#include "service_process.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::test {

using nlohmann::json;

using testkit::TempDir;

inline constexpr const char* kPublicUrl = "http://127.0.0.1:8731";
// Milliseconds since the Unix epoch, that is 1,750,000,000 seconds.
inline constexpr std::int64_t kStart = 1'750'000'000'000;  // June 2025

struct Answer {
  int status = 0;
  json body;
  http::Headers headers;
  std::string raw;
  std::optional<std::string> header(const char* name) const { return headers.get(name); }
};

class Harness {
 public:
  // Without dir the data goes below the harness's own temporary directory. Passing one lets a test
  // choose the data directory, for example to open the same data again with a second harness.
  explicit Harness(bool dev = true, std::filesystem::path dir = {}) {
    log::set_enabled(false);
    clock_ = std::make_shared<ManualClock>(kStart);
    api::Settings s;
    s.data_dir = dir.empty() ? tmp_.path() / "data" : dir;
    s.public_url = kPublicUrl;
    s.dev = dev;
    s.hash_cost = account::HashCost::Minimal;
    s.recurring_check_interval = std::chrono::milliseconds(0);  // tests check on request
    s.phone_tick = std::chrono::milliseconds(0);                // tests move calls on
    app_ = std::make_unique<App>(s, clock_);
  }

  App& app() { return *app_; }
  ManualClock& clock() { return *clock_; }
  const std::filesystem::path& tmp() const { return tmp_.path(); }

  Answer send(http::Request req) {
    auto res = app_->handle(std::move(req));
    Answer a;
    a.status = res.status;
    a.headers = res.headers;
    a.raw = res.body;
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, so pages
    // and plain text can be tested through raw.
    a.body = json::parse(res.body, nullptr, false);
    return a;
  }

  // An empty token sends no Authorization header at all, which is how tests act as a caller who is
  // not signed in.
  Answer post(const std::string& path, const json& body, const std::string& token = "",
              const std::string& origin = "") {
    http::Request req;
    req.method = "POST";
    req.target = path;
    req.headers.set("Content-Type", "application/json");
    if (!token.empty()) req.headers.set("Authorization", "Bearer " + token);
    if (!origin.empty()) req.headers.set("Origin", origin);
    req.body = body.dump();
    return send(std::move(req));
  }

  Answer put(const std::string& path, const json& body, const std::string& token = "") {
    http::Request req;
    req.method = "PUT";
    req.target = path;
    req.headers.set("Content-Type", "application/json");
    if (!token.empty()) req.headers.set("Authorization", "Bearer " + token);
    req.body = body.dump();
    return send(std::move(req));
  }

  Answer post_form(const std::string& path, const std::map<std::string, std::string>& form) {
    http::Request req;
    req.method = "POST";
    req.target = path;
    req.headers.set("Content-Type", "application/x-www-form-urlencoded");
    req.body = text::encode_form(form);
    return send(std::move(req));
  }

  Answer get(const std::string& target, const std::string& token = "") {
    http::Request req;
    req.method = "GET";
    req.target = target;
    if (!token.empty()) req.headers.set("Authorization", "Bearer " + token);
    return send(std::move(req));
  }

  // The newest message of `kind` to `email` in the outbox.
  json last_mail(const std::string& email, const std::string& kind) {
    // The loop runs to the end so that the last match wins, which relies on the outbox listing
    // oldest first. With no match the result is null, and calling value() on null throws.
    json found;
    for (const auto& m : app_->outbox().list(email))
      if (m.value("kind", "") == kind) found = m;
    return found;
  }

  // A URL ending in "?ott=abc" gives "abc" for "ott". A URL without a query, or without that name,
  // gives an empty string.
  static std::string query_value(const std::string& url, const std::string& name) {
    auto q = url.find('?');
    if (q == std::string::npos) return {};
    auto form = text::parse_form(url.substr(q + 1));
    return form.count(name) ? form[name] : std::string();
  }

  // Signs up, follows the verification deep link, answers the session token.
  std::string verified_account(const std::string& email,
                               const std::string& password = "correct horse",
                               const std::string& name = "Test User") {
    // The checks are EXPECT and not ASSERT because a fatal assertion needs a function that returns
    // void. After a failed sign-up the later steps still run and may fail as well.
    auto up =
        post("/api/auth/sign-up/email", {{"name", name}, {"email", email}, {"password", password}});
    EXPECT_EQ(up.status, 200) << up.raw;
    auto ott = query_value(last_mail(email, "verify-email").value("deepLink", ""), "ott");
    auto in = post("/api/auth/one-time-token/verify", {{"token", ott}});
    EXPECT_EQ(in.status, 200) << in.raw;
    return in.body["session"].value("token", "");
  }

  std::string sign_in(const std::string& email, const std::string& password = "correct horse") {
    auto a = post("/api/auth/sign-in/email", {{"email", email}, {"password", password}});
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.header("set-auth-token").value_or("");
  }

 private:
  // Members are destroyed in reverse order, so the App goes first, while the clock and the
  // directory it uses still exist.
  TempDir tmp_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<App> app_;
};

}  // namespace qb::test
