#pragma once
// The speech-recognition WebSocket of voice calls: /api/call-listen?ticket=... (a ticket of
// ListenTickets opens it once). The client sends its recorder's chunks as binary messages, one
// recording in order (MP4/AAC, WebM/Opus, Ogg or WAV), and text frames {"type":"KeepAlive"}
// while it has nothing to send; {"type":"CloseStream"} ends the audio: the last results follow
// and the socket closes. The service answers the JSON frames of ListenFrames. A socket that
// gets neither audio nor KeepAlive for 10 s (on the service's clock) is closed.
//
// Decoding and recognition run on a thread of their own per socket, never on the network
// threads; at most kMaxSessions sockets listen at once.

#include <list>
#include <memory>
#include <mutex>

#include "http/cors.hpp"
#include "http/server.hpp"
#include "util/clock.hpp"
#include "voice/listen_tickets.hpp"
#include "voice/recognizer.hpp"

namespace qb::voice {

inline constexpr const char* kListenPath = "/api/call-listen";

class Recognition;

class ListenService {
 public:
  static constexpr std::size_t kMaxSessions = 8;
  static constexpr std::int64_t kIdleLimitMs = 10 * 1000;

  ListenService(ListenTickets& tickets, Recognizer& recognizer, const http::CorsPolicy& cors,
                const Clock& clock);
  // Stops every recognition under way and waits for its thread.
  ~ListenService();
  ListenService(const ListenService&) = delete;
  ListenService& operator=(const ListenService&) = delete;

  // For Server::add_upgrade(kListenPath, ...). The service must outlive the server's use of it.
  http::UpgradeHandler handler();

 private:
  friend class ListenSession;
  // A new recognition thread; none at the session limit.
  std::shared_ptr<Recognition> start_recognition();
  void reap();  // joins the threads that have finished

  ListenTickets& tickets_;
  Recognizer& recognizer_;
  const http::CorsPolicy& cors_;
  const Clock& clock_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Recognition>> running_;
};

}  // namespace qb::voice
