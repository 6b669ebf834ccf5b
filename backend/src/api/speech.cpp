// Speech to text:
//
//   POST /app/chat/transcribe   a dictated recording (raw bytes, Content-Type the recorder's
//                               type, at most 10 MiB) -> {text}
//   POST /dev/listen-ticket     {agentId} -> {ticket} for /api/call-listen (development mode
//                               only; a call's connect issues them otherwise)

#include <cctype>

#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "http/errors.hpp"
#include "voice/transcription.hpp"

namespace qb::api {

using http::Request;
using http::Response;

namespace {

constexpr http::RouteOptions kRecordingBody{.max_body = voice::kMaxRecordingBytes, .session = true};

// The types a recorder gives its recordings. The bytes themselves decide how they are read.
bool is_recording_type(std::string type) {
  // Drops parameters, then case and trailing blanks: "Audio/WebM ; codecs=opus" becomes
  // "audio/webm" and is accepted. Without a semicolon, find gives npos and substr keeps the whole
  // string.
  type = type.substr(0, type.find(';'));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type.starts_with("audio/") || type == "video/mp4" || type == "video/webm" ||
         type == "application/ogg" || type == "application/octet-stream";
}

// Checks run from cheap to costly: the declared type, then an empty body, and only then the
// recognizer. A missing Content-Type counts as an empty string, matches no accepted type and gets
// 415.
Response transcribe(const Services& s, const Request& req) {
  if (!is_recording_type(req.header("content-type").value_or(""))) {
    throw http::HttpError(415, "UNSUPPORTED_MEDIA_TYPE", "Send the recording as audio.");
  }
  if (req.body.empty()) throw http::HttpError(400, "EMPTY_RECORDING", "The recording is empty.");
  auto result = voice::transcribe_recording(s.recognizer, req.body);
  switch (result.status) {
    case voice::TranscriptionStatus::Ok:
      return Response::json({{"text", result.text}});
    case voice::TranscriptionStatus::TooLong:
      throw http::HttpError(413, "RECORDING_TOO_LONG",
                            "Recording is too long. Please record a shorter message.");
    case voice::TranscriptionStatus::Unavailable:
      throw http::HttpError(503, "SPEECH_UNAVAILABLE",
                            "Speech recognition is not available on this service.");
    case voice::TranscriptionStatus::Invalid:
      // Leaves the switch for the throw below it, which also catches a status that no case names.
      break;
  }
  throw http::HttpError(400, "INVALID_RECORDING", "The recording could not be read as audio.");
}

}  // namespace

void add_speech_routes(http::Router& router, const Services& s) {
  router.post(
      "/app/chat/transcribe",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller&) { return transcribe(s, req); });
      },
      kRecordingBody);
  // Read once while routes are being added: without development mode the ticket route does not
  // exist at all, and changing the setting later has no effect on this router.
  if (!s.settings.dev) return;
  router.post("/dev/listen-ticket", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller& caller) {
      // With exceptions turned off, malformed JSON gives a discarded value that is not an object,
      // so the ticket is issued for an empty agent id instead of the request failing.
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      auto agent = body.is_object() ? body.value("agentId", "") : "";
      return Response::json({{"ticket", s.listen_tickets.issue(caller.session.user_id, agent)}});
    });
  });
}

}  // namespace qb::api
