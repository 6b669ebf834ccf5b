#include "http/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <optional>

#include "http/errors.hpp"
#include "util/log.hpp"

namespace qb::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<const Router> router, asio::thread_pool& workers,
             const ServerOptions& options)
      : stream_(std::move(socket)), router_(std::move(router)), workers_(workers),
        options_(options), keepalive_(stream_.get_executor()) {}

  void start() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&Connection::read_header, shared_from_this()));
  }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const Router> router_;
  asio::thread_pool& workers_;
  const ServerOptions& options_;
  std::optional<bhttp::request_parser<bhttp::empty_body>> header_parser_;
  std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> interim_;
  bool close_after_write_ = false;
  // Event stream state, used only on the connection's strand.
  asio::steady_timer keepalive_;
  std::shared_ptr<StreamBody> body_;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> stream_head_;
  std::string pending_;
  bool waiting_ = false;
  bool closed_ = false;

  void read_header() {
    header_parser_.emplace();
    header_parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
    // The header parser would refuse a Content-Length over its default 1 MiB while parsing the
    // header; the route's own limit is applied once the header is known (on_header).
    header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(options_.idle_timeout);
    bhttp::async_read_header(
        stream_, buffer_, *header_parser_,
        beast::bind_front_handler(&Connection::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout) return close();
    if (ec) return fail(400, "BAD_REQUEST", "The request could not be read.");
    const auto& head = header_parser_->get();
    std::string method(head.method_string());
    std::string target(head.target());
    Request probe;
    probe.target = target;
    std::size_t limit = router_->body_limit(method, probe.path());
    body_parser_.emplace(std::move(*header_parser_));
    header_parser_.reset();
    // Unknown routes still get their small body drained so the connection can answer.
    body_parser_->body_limit(limit == 0 ? 64 * 1024 : limit);
    auto length = body_parser_->content_length();
    if (length && *length > (limit == 0 ? 64 * 1024 : limit)) {
      return fail(413, "PAYLOAD_TOO_LARGE", "The request is too large.");
    }
    stream_.expires_after(options_.read_timeout);
    if (bhttp::token_list(body_parser_->get()[bhttp::field::expect]).exists("100-continue")) {
      interim_ = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_,
                                                                        head.version());
      bhttp::async_write(stream_, *interim_,
                         [self = shared_from_this()](beast::error_code e, std::size_t) {
                           if (e) return self->close();
                           self->read_body();
                         });
      return;
    }
    read_body();
  }

  void read_body() {
    bhttp::async_read(stream_, buffer_, *body_parser_,
                      beast::bind_front_handler(&Connection::on_body, shared_from_this()));
  }

  void on_body(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::body_limit) {
      return fail(413, "PAYLOAD_TOO_LARGE", "The request is too large.");
    }
    if (ec == beast::error::timeout) {
      return fail(408, "REQUEST_TIMEOUT", "The request took too long to arrive.");
    }
    if (ec) return close();
    auto message = body_parser_->release();
    body_parser_.reset();
    stream_.expires_never();

    Request req;
    req.method = std::string(message.method_string());
    req.target = std::string(message.target());
    for (const auto& field : message) {
      req.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(message.body());
    beast::error_code ignored;
    auto peer = stream_.socket().remote_endpoint(ignored);
    req.remote = ignored ? "" : peer.address().to_string();
    bool keep_alive = message.keep_alive();
    unsigned version = message.version();

    asio::post(workers_, [self = shared_from_this(), req = std::move(req), keep_alive,
                          version]() mutable {
      auto started = std::chrono::steady_clock::now();
      std::string line = req.method + " " + req.path();
      Response res = self->router_->handle(std::move(req));
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
      log::info(line + " -> " + std::to_string(res.status) + " (" + std::to_string(ms) + " ms)");
      asio::post(self->stream_.get_executor(),
                 [self, res = std::move(res), keep_alive, version]() mutable {
                   self->write(std::move(res), keep_alive, version);
                 });
    });
  }

  void fail(int status, std::string code, std::string message) {
    header_parser_.reset();
    body_parser_.reset();
    write(error_response(status, std::move(code), std::move(message)), false, 11);
  }

  void write(Response res, bool keep_alive, unsigned version) {
    if (res.stream && res.ok()) return start_stream(std::move(res), version);
    response_ = std::make_shared<bhttp::response<bhttp::string_body>>(
        static_cast<bhttp::status>(res.status), version);
    for (const auto& [name, value] : res.headers.fields()) response_->insert(name, value);
    response_->body() = std::move(res.body);
    response_->keep_alive(keep_alive);
    response_->prepare_payload();
    close_after_write_ = !keep_alive;
    stream_.expires_after(options_.write_timeout);
    bhttp::async_write(stream_, *response_,
                       beast::bind_front_handler(&Connection::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    response_.reset();
    if (ec || close_after_write_) return close();
    read_header();
  }

  // The head of an event stream has no length: the body runs until the connection closes.
  void start_stream(Response res, unsigned version) {
    body_ = std::move(res.stream);
    stream_head_ = std::make_shared<bhttp::response<bhttp::empty_body>>(
        static_cast<bhttp::status>(res.status), version);
    for (const auto& [name, value] : res.headers.fields()) stream_head_->insert(name, value);
    stream_head_->keep_alive(false);
    stream_.expires_after(options_.write_timeout);
    bhttp::async_write(stream_, *stream_head_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->stream_head_.reset();
                         if (ec) return self->close();
                         self->stream_.expires_never();
                         self->pump();
                       });
  }

  void pump() {
    if (closed_) return;
    auto chunk = body_->poll();
    if (!chunk.data.empty()) return send_stream(std::move(chunk.data), chunk.done);
    if (chunk.done) return close();
    waiting_ = true;
    std::weak_ptr<Connection> weak = shared_from_this();
    auto executor = stream_.get_executor();
    body_->notify([weak, executor] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->on_wake();
      });
    });
    keepalive_.expires_after(options_.keepalive_interval);
    // The pending timer is what keeps a waiting connection alive.
    keepalive_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_keepalive();
    });
  }

  void on_wake() {
    if (!waiting_) return;
    waiting_ = false;
    keepalive_.cancel();
    pump();
  }

  void on_keepalive() {
    if (!waiting_) return;
    waiting_ = false;
    send_stream(": keep-alive\n\n", false);
  }

  void send_stream(std::string data, bool last) {
    pending_ = std::move(data);
    stream_.expires_after(options_.write_timeout);
    asio::async_write(stream_, asio::buffer(pending_),
                      [self = shared_from_this(), last](beast::error_code ec, std::size_t) {
                        if (ec || last) return self->close();
                        self->stream_.expires_never();
                        self->pump();
                      });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    waiting_ = false;
    keepalive_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }
};

}  // namespace

Server::Server(ServerOptions options)
    : options_(options), acceptor_(io_), workers_(static_cast<std::size_t>(options.worker_threads)) {}

Server::~Server() { stop(); }

tcp::endpoint Server::listen(const std::string& host, std::uint16_t port) {
  auto address = asio::ip::make_address(host);
  tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  return acceptor_.local_endpoint();
}

void Server::start(std::shared_ptr<const Router> router) {
  router_ = std::move(router);
  accept();
  for (int i = 0; i < options_.network_threads; ++i) {
    threads_.emplace_back([this] { io_.run(); });
  }
}

void Server::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      log::warn("accept failed: " + ec.message());
    } else {
      std::make_shared<Connection>(std::move(socket), router_, workers_, options_)->start();
    }
    accept();
  });
}

void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  asio::post(io_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
  workers_.join();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

}  // namespace qb::http
