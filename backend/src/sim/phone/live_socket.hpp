#pragma once
// The WebSocket of a live call's audio, under /api/call-audio/{callId}?ticket=...: a ticket
// from the listen endpoint opens it once. Towards the client it sends both tracks as JSON text
// frames {track, payload} of base64 mu-law, 20 ms each, paced in real time; on a joined call it
// takes the client's 160-byte mu-law frames as the subscriber's voice. It closes with 1000
// "Call ended" when the call ends.

#include "http/cors.hpp"
#include "http/server.hpp"
#include "sim/phone/simulator.hpp"

namespace qb::sim::phone {

inline constexpr const char* kLiveAudioPrefix = "/api/call-audio/";

http::UpgradeHandler live_audio_handler(PhoneSim& sim, const http::CorsPolicy& cors);

}  // namespace qb::sim::phone
