#pragma once
// Server-sent events that go out at set moments: the reply of a voice call, whose sentences
// and looked-up answers arrive as a real assistant's would. One timer thread serves every open
// stream (never a thread per call); a stream polled before its next moment registers a timer
// that wakes its connection then.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/message.hpp"

namespace qb::voice {

class Pacer {
 public:
  Pacer();
  ~Pacer();
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // Calls `run` on the pacer's thread once `at` has come.
  void at(std::chrono::steady_clock::time_point at, std::function<void()> run);

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

class PacedStream final : public http::StreamBody {
 public:
  struct Event {
    std::chrono::milliseconds after;  // since the previous event
    std::string data;                 // the whole event, with its closing empty line
  };

  PacedStream(std::shared_ptr<Pacer> pacer, std::vector<Event> events);

  Chunk poll() override;
  void notify(std::function<void()> wake) override;

 private:
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::string data;
  };
  std::shared_ptr<Pacer> pacer_;
  std::mutex mutex_;
  std::vector<Due> due_;
  std::size_t next_ = 0;
};

}  // namespace qb::voice
