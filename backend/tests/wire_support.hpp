#pragma once
// Talking to the service over loopback sockets: a keep-alive HTTP client, and one run of the
// real executable on a free port of 127.0.0.1 with its own data directory.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service_process.hpp"
#include "test_support.hpp"

namespace qb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

struct WireAnswer {
  int status = 0;  // 0: no answer (connection refused, closed, timed out)
  json body;
  bhttp::response<bhttp::string_body> raw;
};

// One connection, kept open between requests and reopened after a failure.
class WireClient {
 public:
  explicit WireClient(unsigned short port, std::string token = "")
      : port_(port), token_(std::move(token)) {}

  void set_token(std::string token) { token_ = std::move(token); }

  WireAnswer send(bhttp::verb method, const std::string& target, const std::string& body = "",
                  const std::map<std::string, std::string>& headers = {}) {
    WireAnswer a;
    try {
      if (!stream_) {
        stream_.emplace(io_);
        stream_->expires_after(std::chrono::seconds(10));
        stream_->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
      }
      bhttp::request<bhttp::string_body> req{method, target, 11};
      req.set(bhttp::field::host, "127.0.0.1");
      if (!token_.empty()) req.set(bhttp::field::authorization, "Bearer " + token_);
      if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
      for (const auto& [k, v] : headers) req.set(k, v);
      req.body() = body;
      req.prepare_payload();
      stream_->expires_after(std::chrono::seconds(10));
      bhttp::write(*stream_, req);
      beast::flat_buffer buffer;
      bhttp::read(*stream_, buffer, a.raw);
      a.status = static_cast<int>(a.raw.result_int());
      a.body = json::parse(a.raw.body(), nullptr, false);
      if (!a.raw.keep_alive()) stream_.reset();
    } catch (const std::exception&) {
      stream_.reset();
      a.status = 0;
    }
    return a;
  }

  WireAnswer get(const std::string& target) { return send(bhttp::verb::get, target); }
  WireAnswer post(const std::string& target, const json& body) {
    return send(bhttp::verb::post, target, body.dump());
  }
  WireAnswer put(const std::string& target, const json& body) {
    return send(bhttp::verb::put, target, body.dump());
  }

 private:
  asio::io_context io_;
  unsigned short port_;
  std::string token_;
  std::optional<beast::tcp_stream> stream_;
};

// One request on a fresh connection.
inline WireAnswer call(unsigned short port, bhttp::verb method, const std::string& target,
                       const std::string& body = "",
                       std::map<std::string, std::string> headers = {}) {
  WireClient client(port);
  return client.send(method, target, body, headers);
}

// Signs up through the service, follows the mailed link, answers the session token.
inline std::string wire_account(unsigned short port, const std::string& email) {
  WireClient c(port);
  auto up = c.post("/api/auth/sign-up/email",
                   {{"name", "Writer"}, {"email", email}, {"password", "long enough"}});
  EXPECT_EQ(up.status, 200) << up.raw.body();
  auto outbox = c.get("/dev/outbox?to=" + email);
  if (outbox.body["messages"].empty()) return "";
  auto ott = Harness::query_value(outbox.body["messages"][0]["deepLink"], "ott");
  auto in = c.post("/api/auth/one-time-token/verify", {{"token", ott}});
  EXPECT_EQ(in.status, 200) << in.raw.body();
  return in.body.value("token", "");
}

// quorbell-backend --listen 127.0.0.1:0 --data DIR [--dev --fast-password-hashing]; killed when
// the object goes. The log goes to `log` when one is given.
using ProcessOptions = testkit::ServiceOptions;

class Process : public testkit::ServiceProcess {
 public:
  explicit Process(const std::filesystem::path& data, ProcessOptions options = {})
      : ServiceProcess(QUORBELL_BACKEND_EXE, data, std::move(options)) {}
};

}  // namespace qb::test
