/*
 * Refuses or accepts WebSocket upgrades and runs the message loop of an accepted socket. Reads and
 * writes are two independent chains of asynchronous calls, each starting its next step from its
 * own completion, and each holding a shared pointer that keeps the session alive. Outgoing frames
 * pass through one queue, which also orders the close after them. The flags and the queue have no
 * lock, so sending and closing must happen on the connection's executor.
 */
#include "http/websocket_session.hpp"

#include <nlohmann/json.hpp>

namespace qb::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;

void refuse_upgrade(beast::tcp_stream stream, unsigned version, int status, const std::string& code,
                    const std::string& message) {
  // The stream and the response must outlive this call; the completion handler holds both until
  // the write ends.
  auto s = std::make_shared<beast::tcp_stream>(std::move(stream));
  auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
      static_cast<bhttp::status>(status), version);
  res->set(bhttp::field::content_type, "application/json");
  res->set(bhttp::field::cache_control, "no-store");
  res->body() = nlohmann::json{{"code", code}, {"message", message}}.dump();
  res->keep_alive(false);
  // Sets Content-Length from the body, so it comes after the body is filled.
  res->prepare_payload();
  // Gives up on a peer that does not take the answer within 10 seconds.
  s->expires_after(std::chrono::seconds(10));
  bhttp::async_write(*s, *res, [s, res](beast::error_code, std::size_t) {
    beast::error_code ignored;
    s->socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  });
}

bool upgrade_origin_allowed(const CorsPolicy& cors, const UpgradeRequest& req) {
  auto origin = req[bhttp::field::origin];
  return origin.empty() || cors.allows(origin);
}

WebSocketSession::WebSocketSession(beast::tcp_stream stream, std::size_t max_message,
                                   std::size_t max_queued)
    : ws_(std::move(stream)), max_queued_(max_queued) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(max_message);
  ws_.text(true);
}

// The session must already be owned by a shared_ptr, so this cannot be called from a constructor.
void WebSocketSession::run(UpgradeRequest req) {
  req_ = std::move(req);
  ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->stop();
    // Runs before the first read, so on_open() comes before any on_message().
    self->on_open();
    self->read();
  });
}

void WebSocketSession::read() {
  ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->stop();
    auto data = beast::buffers_to_string(self->incoming_.data());
    // Emptied before the next read, which would otherwise append its message to this one.
    self->incoming_.consume(self->incoming_.size());
    self->on_message(self->ws_.got_text(), std::move(data));
    if (!self->done_) self->read();
  });
}

void WebSocketSession::send(std::string frame) {
  // The frame being written still counts: with a limit of 2, one in flight and one waiting, a
  // third is dropped.
  if (closing_ || queue_.size() >= max_queued_) return;
  queue_.push_back(std::move(frame));
  if (!writing_) write_next();
}

void WebSocketSession::close(websocket::close_code code, const char* reason) {
  if (closing_) return;
  // Set first, so no frame can join the queue behind the close. If a write is running, its
  // completion reaches the close through write_next().
  closing_ = true;
  reason_ = websocket::close_reason(code, reason);
  if (!writing_) write_next();
}

void WebSocketSession::write_next() {
  if (queue_.empty()) {
    writing_ = false;
    if (closing_ && !done_) {
      done_ = true;
      ws_.async_close(reason_, [self = shared_from_this()](beast::error_code) {});
    }
    return;
  }
  writing_ = true;
  // Only one write may run at a time. The frame stays in the deque until it is done, and adding to
  // the back does not move it.
  ws_.async_write(asio::buffer(queue_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->queue_.pop_front();
                    if (ec) return self->stop();
                    self->write_next();
                  });
}

// A failed read and a failed write can each end up here, so on_stop() must bear being called
// twice.
void WebSocketSession::stop() {
  done_ = true;
  on_stop();
}

}  // namespace qb::http
