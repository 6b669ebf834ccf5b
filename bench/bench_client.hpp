#pragma once
// What the benchmarks that drive the real service share: how they start it, requests as the
// interface sends them, a blocking keep-alive connection for what is set up or timed one
// request at a time, and signing up an account through the service's local mail.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "service_process.hpp"

namespace qb::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The service on a free port of 127.0.0.1 with its own data folder, stopped with SIGTERM when
// it goes; a start that fails throws.
inline const testkit::ServiceOptions kService = {
    .start_timeout = std::chrono::seconds(15), .end_signal = SIGTERM, .required = true};

inline double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Answer {
  int status = 0;
  std::string body;
  json parsed() const { return json::parse(body, nullptr, false); }
};

inline bhttp::request<bhttp::string_body> make_request(bhttp::verb method,
                                                       const std::string& target,
                                                       const std::string& token, std::string body) {
  bhttp::request<bhttp::string_body> req{method, target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  if (!token.empty()) req.set(bhttp::field::authorization, "Bearer " + token);
  if (!body.empty()) req.set(bhttp::field::content_type, "application/json");
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

// One keep-alive connection to the service on 127.0.0.1; throws when a request fails.
class Client {
 public:
  explicit Client(unsigned short port, std::string token = "")
      : port_(port), token_(std::move(token)) {}

  Answer send(bhttp::verb method, const std::string& target, const std::string& body = "") {
    if (!stream_) {
      stream_.emplace(io_);
      stream_->connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
      stream_->socket().set_option(asio::ip::tcp::no_delay(true));
    }
    auto req = make_request(method, target, token_, body);
    stream_->expires_after(std::chrono::seconds(30));
    bhttp::write(*stream_, req);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(*stream_, buffer, res);
    if (!res.keep_alive()) stream_.reset();
    return {static_cast<int>(res.result_int()), std::move(res.body())};
  }
  Answer get(const std::string& target) { return send(bhttp::verb::get, target); }
  Answer post(const std::string& target, const json& body) {
    return send(bhttp::verb::post, target, body.dump());
  }
  Answer put(const std::string& target, const json& body) {
    return send(bhttp::verb::put, target, body.dump());
  }

 private:
  asio::io_context io_;
  unsigned short port_;
  std::string token_;
  std::optional<beast::tcp_stream> stream_;
};

inline std::string query_value(const std::string& url, const std::string& name) {
  auto at = url.find(name + "=");
  if (at == std::string::npos) return "";
  auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// Signs up through the service, follows the mailed link, answers the session token.
inline std::string sign_up(unsigned short port, const std::string& email) {
  Client c(port);
  auto up = c.post("/api/auth/sign-up/email",
                   {{"name", "Bench"}, {"email", email}, {"password", "long enough"}});
  if (up.status != 200) throw std::runtime_error("sign-up answered " + std::to_string(up.status));
  auto outbox = c.get("/dev/outbox?to=" + email).parsed();
  if (outbox["messages"].empty()) throw std::runtime_error("no mail for " + email);
  auto link = outbox["messages"][0]["deepLink"].get<std::string>();
  auto in = c.post("/api/auth/one-time-token/verify", {{"token", query_value(link, "ott")}});
  if (in.status != 200) throw std::runtime_error("sign-in answered " + std::to_string(in.status));
  return in.parsed()["token"];
}

}  // namespace qb::bench
