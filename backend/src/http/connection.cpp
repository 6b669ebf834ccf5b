#include "http/connection.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <limits>
#include <optional>
#include <sstream>

#include "http/errors.hpp"
#include "http/host_check.hpp"
#include "util/log.hpp"

namespace qb::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kReadBuffer = 16 * 1024;

bool ServerState::reserve_body(std::size_t bytes) {
  auto current = body_bytes_.load();
  do {
    if (current + bytes > options.max_body_bytes_in_flight) return false;
  } while (!body_bytes_.compare_exchange_weak(current, current + bytes));
  return true;
}

ServerState::IdleList::iterator ServerState::add_idle(std::weak_ptr<Connection> c) {
  std::lock_guard lock(idle_mutex_);
  return idle_.insert(idle_.end(), std::move(c));
}

void ServerState::remove_idle(IdleList::iterator it) {
  std::lock_guard lock(idle_mutex_);
  idle_.erase(it);
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<ServerState> state)
      : stream_(std::move(socket)),
        state_(std::move(state)),
        options_(state_->options),
        keepalive_(stream_.get_executor()),
        chaos_timer_(stream_.get_executor()) {
    // Beast reads as much as the buffer has room for, and never less than 512 bytes: an empty
    // buffer would read a request in 512-byte pieces, each a system call and a trip through the
    // network threads' queue, and a body would seldom arrive whole with its head.
    buffer_.reserve(kReadBuffer);
    ++state_->connections;
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    remote_ = ec ? "" : peer.address().to_string();
  }
  ~Connection() {
    leave_idle();
    if (reserved_) state_->release_body(reserved_);
    --state_->connections;
  }

  void start() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&Connection::read_header, shared_from_this()));
  }

  // Closes the connection if it is still waiting for a request that has not begun.
  void shed() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_ && self->buffer_.size() == 0 && self->header_parser_ &&
          !self->header_parser_->got_some()) {
        self->close();
      }
    });
  }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<ServerState> state_;
  const ServerOptions& options_;
  std::string remote_;
  std::optional<bhttp::request_parser<bhttp::empty_body>> header_parser_;
  std::optional<bhttp::request_parser<bhttp::string_body>> body_parser_;
  Request head_;  // method, target and headers of the request being read
  Router::Limits limits_;
  std::size_t reserved_ = 0;  // bytes of the body budget held by the request being read
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> interim_;
  bool close_after_write_ = false;
  bool drain_after_write_ = false;
  std::optional<ServerState::IdleList::iterator> idle_;
  std::unique_ptr<char[]> drain_buffer_;
  // Event stream state, used only on the connection's strand.
  asio::steady_timer keepalive_;
  std::shared_ptr<StreamBody> body_;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> stream_head_;
  std::string pending_;
  bool waiting_ = false;
  bool closed_ = false;
  // Chaos runs: the timer of a delay or a cut, and the cut that the next answer gets.
  asio::steady_timer chaos_timer_;
  std::optional<chaos::Pick> cut_;

  void enter_idle() {
    if (!idle_) idle_ = state_->add_idle(weak_from_this());
  }
  void leave_idle() {
    if (idle_) state_->remove_idle(*idle_);
    idle_.reset();
  }

  void read_header() {
    if (closed_) return;
    header_parser_.emplace();
    header_parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
    // The header parser already compares Content-Length with its body limit, before the route
    // is known: it gets no limit of its own (a number: an unset limit refuses every length),
    // and the route's limit is applied once the request line is known.
    header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(options_.idle_timeout);
    if (buffer_.size() == 0) enter_idle();
    bhttp::async_read_header(stream_, buffer_, *header_parser_,
                             beast::bind_front_handler(&Connection::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    leave_idle();
    if (closed_) return;
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
      return close();
    }
    if (ec == bhttp::error::header_limit) {
      return refuse(431, "HEADERS_TOO_LARGE", "The request headers are too large.", "header limit");
    }
    if (ec == bhttp::error::body_limit) {
      return refuse(413, "PAYLOAD_TOO_LARGE", "The request is too large.", "body over limit");
    }
    if (ec) return refuse(400, "BAD_REQUEST", "The request could not be read.", ec.message());

    const auto& head = header_parser_->get();
    head_ = Request{};
    head_.method = std::string(head.method_string());
    head_.target = std::string(head.target());
    for (const auto& field : head) {
      head_.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    head_.remote = remote_;

    auto host = head_.header("host");
    if (host ? !host_allowed(*host, state_->listen_host) : head.version() >= 11) {
      return refuse(421, "MISDIRECTED_REQUEST",
                    "This service answers only requests addressed to this computer.",
                    "unknown host");
    }

    if (beast::websocket::is_upgrade(head)) {
      for (const auto& [prefix, handler] : state_->upgrades) {
        if (head_.path().rfind(prefix, 0) != 0) continue;
        auto fault = chaos_pick();
        if (fault.fault == chaos::Fault::Delay) {
          stream_.expires_never();
          chaos_timer_.expires_after(fault.wait);
          chaos_timer_.async_wait([self = shared_from_this(), &handler](beast::error_code e) {
            if (!e && !self->closed_) self->hand_over(handler, {});
          });
          return;
        }
        if (fault.fault == chaos::Fault::Cut) return hand_over(handler, fault);
        if (fault.fault != chaos::Fault::None) {
          return refuse(chaos::fault_response(fault), "chaos");
        }
        return hand_over(handler, {});
      }
    }

    limits_ = state_->router->limits(head_.method, head_.raw_path());
    body_parser_.emplace(std::move(*header_parser_));
    header_parser_.reset();
    body_parser_->body_limit(limits_.max_body);
    auto length = body_parser_->content_length();
    if (length && *length > limits_.max_body) {
      return refuse(413, "PAYLOAD_TOO_LARGE", "The request is too large.", "body over limit");
    }
    bool has_body = body_parser_->chunked() || (length && *length > 0);
    // A body that came whole with the head is in memory already: reading it costs nothing more,
    // and the route checks the session itself, so it skips the round trip through a worker.
    bool arrived = length && !body_parser_->chunked() && buffer_.size() >= *length;
    if (limits_.session && has_body && !arrived) {
      // The session lookup reads the database: ask a worker, then come back to this strand.
      stream_.expires_never();
      asio::post(state_->workers, [self = shared_from_this()] {
        auto refusal = self->state_->router->refuse_without_session(self->head_);
        asio::post(self->stream_.get_executor(), [self, refusal = std::move(refusal)]() mutable {
          if (self->closed_) return;
          if (refusal) return self->refuse(std::move(*refusal), "no session");
          self->admit_body();
        });
      });
      return;
    }
    admit_body();
  }

  // Reserves memory for the body, answers "100 Continue" when asked, and reads it.
  void admit_body() {
    auto length = body_parser_->content_length();
    std::size_t need =
        body_parser_->chunked() ? limits_.max_body : static_cast<std::size_t>(length.value_or(0));
    if (need > 0) {
      if (!state_->reserve_body(need)) {
        auto res = error_response(503, "BUSY", "The service is busy. Please try again shortly.");
        res.headers.set("Retry-After", "1");
        return refuse(std::move(res), "body memory budget spent");
      }
      reserved_ = need;
    }
    stream_.expires_after(options_.read_timeout);
    if (bhttp::token_list(body_parser_->get()[bhttp::field::expect]).exists("100-continue")) {
      interim_ = std::make_shared<bhttp::response<bhttp::empty_body>>(
          bhttp::status::continue_, body_parser_->get().version());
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
    if (closed_) return;
    if (ec == bhttp::error::body_limit) {
      return refuse(413, "PAYLOAD_TOO_LARGE", "The request is too large.", "body over limit");
    }
    if (ec == beast::error::timeout) {
      return refuse(408, "REQUEST_TIMEOUT", "The request took too long to arrive.", "body timeout");
    }
    if (ec == bhttp::error::partial_message || ec == bhttp::error::end_of_stream ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::eof) {
      return close();
    }
    if (ec) return refuse(400, "BAD_REQUEST", "The request could not be read.", ec.message());
    auto message = body_parser_->release();
    body_parser_.reset();
    stream_.expires_never();
    auto fault = chaos_pick();

    Request req = std::move(head_);
    req.body = std::move(message.body());
    bool keep_alive = message.keep_alive();
    unsigned version = message.version();
    // The handler owns the reservation now: it ends when the handler is done with the body.
    auto reservation = std::shared_ptr<void>(nullptr, [state = state_, n = reserved_](void*) {
      if (n) state->release_body(n);
    });
    reserved_ = 0;

    switch (fault.fault) {
      case chaos::Fault::None:
        break;
      case chaos::Fault::Delay:
        chaos_timer_.expires_after(fault.wait);
        chaos_timer_.async_wait([self = shared_from_this(), req = std::move(req), keep_alive,
                                 version, reservation](beast::error_code e) mutable {
          if (e || self->closed_) return;
          self->run(std::move(req), keep_alive, version, std::move(reservation));
        });
        return;
      case chaos::Fault::Cut:
        cut_ = fault;
        break;
      default: {
        auto res = chaos::fault_response(fault);
        res.headers.set("Cache-Control", "no-store");
        state_->router->cors().decorate(req, res);
        return write(std::move(res), keep_alive, version);
      }
    }
    run(std::move(req), keep_alive, version, std::move(reservation));
  }

  // Runs the route on a worker and writes its answer.
  void run(Request req, bool keep_alive, unsigned version, std::shared_ptr<void> reservation) {
    auto& pool = limits_.pool == Pool::Passwords ? state_->passwords : state_->workers;
    asio::post(pool, [self = shared_from_this(), req = std::move(req), keep_alive, version,
                      reservation = std::move(reservation)]() mutable {
      auto started = std::chrono::steady_clock::now();
      std::string line = req.method + " " + req.path();
      Response res = self->state_->router->handle(std::move(req));
      reservation.reset();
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

  // Answers a request the server will not hand to a route, and closes the connection once the
  // client has stopped sending (its body is read and dropped, within a time limit), so that the
  // client sees the answer instead of a reset.
  void refuse(int status, std::string code, std::string message, const std::string& why) {
    refuse(error_response(status, std::move(code), std::move(message)), why);
  }

  void refuse(Response res, const std::string& why) {
    std::string line = "refused " + (head_.method.empty() ? std::string("request") : head_.method) +
                       (head_.target.empty() ? "" : " " + head_.path()) +
                       (remote_.empty() ? "" : " from " + remote_) + " -> " +
                       std::to_string(res.status) + " (" + why + ")";
    log::warn(line);
    res.headers.set("Cache-Control", "no-store");
    // Answers made by the router (the session check) are decorated already.
    if (!head_.method.empty() && !res.headers.has("Vary"))
      state_->router->cors().decorate(head_, res);
    header_parser_.reset();
    body_parser_.reset();
    if (reserved_) state_->release_body(reserved_);
    reserved_ = 0;
    drain_after_write_ = true;
    write(std::move(res), false, 11);
  }

  // The fault of the request whose head was just read; logged when there is one.
  chaos::Pick chaos_pick() {
    if (!options_.chaos) return {};
    auto fault = options_.chaos->next(head_.method, head_.raw_path());
    if (fault.fault != chaos::Fault::None) {
      log::warn("chaos: " + head_.method + " " + head_.path() + " -> " +
                std::string(chaos::fault_name(fault.fault)) +
                (fault.wait.count() ? " (" + std::to_string(fault.wait.count()) + " ms)" : ""));
    }
    return fault;
  }

  // Gives the socket to a WebSocket handler. With a cut, the socket is shut down after a while,
  // through a duplicate of its descriptor: the handler keeps its own and sees the end.
  void hand_over(const UpgradeHandler& handler, std::optional<chaos::Pick> cut) {
    closed_ = true;  // the socket is the handler's from here on
    stream_.expires_never();
    if (cut) {
      struct Descriptor {
        int fd;
        ~Descriptor() {
          if (fd >= 0) ::close(fd);
        }
      };
      auto copy = std::make_shared<Descriptor>(::dup(stream_.socket().native_handle()));
      auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), cut->wait);
      timer->async_wait([timer, copy](beast::error_code e) {
        if (!e && copy->fd >= 0) ::shutdown(copy->fd, SHUT_RDWR);
      });
    }
    handler(std::move(stream_), header_parser_->release());
  }

  // Sends the head and half the body of `res`, then closes: a connection lost mid-answer.
  void write_cut(Response res, unsigned version) {
    bhttp::response<bhttp::string_body> full(static_cast<bhttp::status>(res.status), version);
    for (const auto& [name, value] : res.headers.fields()) full.insert(name, value);
    full.body() = std::move(res.body);
    full.keep_alive(false);
    full.prepare_payload();
    std::ostringstream head;
    head << full.base();
    pending_ = head.str() + full.body().substr(0, full.body().size() / 2);
    if (full.body().empty()) return close();
    stream_.expires_after(options_.write_timeout);
    asio::async_write(
        stream_, asio::buffer(pending_),
        [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  void write(Response res, bool keep_alive, unsigned version) {
    if (closed_) return;
    if (cut_) {
      auto cut = *cut_;
      cut_.reset();
      if (res.stream && res.ok()) {
        chaos_timer_.expires_after(cut.wait);
        chaos_timer_.async_wait([self = shared_from_this()](beast::error_code e) {
          if (!e) self->close();
        });
        return start_stream(std::move(res), version);
      }
      return write_cut(std::move(res), version);
    }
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
    if (!ec && drain_after_write_) return drain();
    if (ec || close_after_write_) return close();
    read_header();
  }

  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    constexpr std::size_t kChunk = 16 * 1024;
    if (!drain_buffer_) drain_buffer_ = std::make_unique<char[]>(kChunk);
    stream_.expires_after(options_.drain_timeout);
    drain_some();
  }

  void drain_some() {
    stream_.async_read_some(asio::buffer(drain_buffer_.get(), 16 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain_some();
                            });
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

  // Polling a stream may read the database, so it runs on a worker; the answer comes back to
  // the connection's strand.
  void pump() {
    if (closed_) return;
    asio::post(state_->workers, [self = shared_from_this()] {
      auto chunk = self->body_->poll();
      asio::post(self->stream_.get_executor(),
                 [self, chunk = std::move(chunk)]() mutable { self->on_poll(std::move(chunk)); });
    });
  }

  void on_poll(StreamBody::Chunk chunk) {
    if (closed_) return;
    if (!chunk.data.empty()) return send_stream(std::move(chunk.data), chunk.done);
    if (chunk.done) return close();
    // Waiting is marked before the wake-up is registered, so a wake-up that fires at once is
    // not lost.
    waiting_ = true;
    keepalive_.expires_after(options_.keepalive_interval);
    // The pending timer is what keeps a waiting connection alive.
    keepalive_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_keepalive();
    });
    std::weak_ptr<Connection> weak = shared_from_this();
    auto executor = stream_.get_executor();
    asio::post(state_->workers, [body = body_, weak, executor] {
      body->notify([weak, executor] {
        asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->on_wake();
        });
      });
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
    leave_idle();
    keepalive_.cancel();
    chaos_timer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }
};

bool ServerState::shed_idle() {
  std::shared_ptr<Connection> victim;
  {
    std::lock_guard lock(idle_mutex_);
    // Entries of connections being destroyed stay until their destructor removes them.
    for (std::size_t n = idle_.size(); n > 0 && !victim; --n) {
      victim = idle_.front().lock();
      // Moved to the back so that the next shed picks another connection.
      idle_.splice(idle_.end(), idle_, idle_.begin());
    }
  }
  if (!victim) return false;
  victim->shed();
  return true;
}

void serve(tcp::socket socket, std::shared_ptr<ServerState> state) {
  std::make_shared<Connection>(std::move(socket), std::move(state))->start();
}

}  // namespace qb::http
