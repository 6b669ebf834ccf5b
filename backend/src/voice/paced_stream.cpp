/*
 * Turns the waits between events into fixed moments and hands out whatever is due. A connection
 * polls, and when the chunk isn't done it calls notify, which wakes it at once or through a timer
 * on the Pacer's single thread.
 */
#include "voice/paced_stream.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace qb::voice {

// The work guard keeps run() from returning while no timer is pending.
Pacer::Pacer() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

Pacer::~Pacer() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void Pacer::at(std::chrono::steady_clock::time_point at, std::function<void()> run) {
  // The handler holds its own timer, since destroying the timer would cancel the wait.
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, at);
  timer->async_wait([timer, run = std::move(run)](const boost::system::error_code& ec) {
    if (!ec) run();
  });
}

PacedStream::PacedStream(std::shared_ptr<Pacer> pacer, std::vector<Event> events)
    : pacer_(std::move(pacer)) {
  auto at = std::chrono::steady_clock::now();
  for (auto& e : events) {
    // Waits of 300 and 200 ms fall due 300 and 500 ms after construction, however late the polls
    // come.
    at += e.after;
    due_.push_back({at, std::move(e.data)});
  }
}

http::StreamBody::Chunk PacedStream::poll() {
  std::lock_guard lock(mutex_);
  Chunk chunk;
  auto now = std::chrono::steady_clock::now();
  while (next_ < due_.size() && due_[next_].at <= now) chunk.data += due_[next_++].data;
  chunk.done = next_ == due_.size();
  return chunk;
}

void PacedStream::notify(std::function<void()> wake) {
  std::chrono::steady_clock::time_point at;
  {
    std::lock_guard lock(mutex_);
    if (next_ == due_.size()) return wake();
    at = due_[next_].at;
  }
  if (at <= std::chrono::steady_clock::now()) return wake();
  pacer_->at(at, std::move(wake));
}

}  // namespace qb::voice
