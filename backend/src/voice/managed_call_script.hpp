#pragma once
// A scripted stand-in for the managed voice service, for testing clients that have WebRTC
// (development mode only; the desktop web view has none, so the local service otherwise always
// chooses the turn-based transport). While switched on, a call's connect answers the managed
// transport, and /api/managed-call?ticket=... plays a fixed conversation: it sends the ICE
// configuration, answers the client's offer with an SDP answer mirrored from it, then reports a
// caller's question, a reply in transcript deltas (with a delta of another response mixed in),
// a long tool, a non-fatal error and the reply's end. It keeps the types of the messages the
// client sent, for the test to read.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http/cors.hpp"
#include "http/server.hpp"
#include "voice/listen_tickets.hpp"

namespace qb::voice {

inline constexpr const char* kManagedCallPath = "/api/managed-call";
inline constexpr const char* kManagedTransport = "telnyx-webrtc";

class ManagedCallScript {
 public:
  // On: connect answers the managed transport. `policy` is the ICE transport policy sent
  // ("all" or "relay"; with "relay" and no relay servers the client cannot reach a relay).
  void set(bool on, std::string policy);
  bool on() const;
  std::string policy() const;
  void received(const std::string& type);
  std::vector<std::string> received() const;

 private:
  mutable std::mutex mutex_;
  bool on_ = false;
  std::string policy_ = "all";
  std::vector<std::string> received_;
};

// The one script of the process (a development control).
ManagedCallScript& managed_call_script();

// An SDP answer that mirrors `offer`: the same media sections and codecs, its own ICE
// credentials, the DTLS role "active", no candidates.
std::string mirrored_answer(const std::string& offer);

http::UpgradeHandler managed_call_handler(ListenTickets& tickets, const http::CorsPolicy& cors);

}  // namespace qb::voice
