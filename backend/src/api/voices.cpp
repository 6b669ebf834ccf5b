// /app/voices?voice=&speed=: a voice preset speaking, as audio/wav (16-bit PCM, mono).
//
//   GET                   -> the preview sentence
//   POST {text[, voice, speed]} -> the given text, trimmed, 1 to kMaxText characters
//
// The query names the voice and speed; members of a POST body are used when the query has
// none. Older stored names ("Male Filipino", "1.25", "Fast") are accepted as the workspace
// document maps them.

#include "domain/voices.hpp"
#include "api/services.hpp"
#include "api/session_guard.hpp"
#include "domain/rules.hpp"
#include "http/errors.hpp"

namespace qb::api {

using http::Request;
using http::Response;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxText = 500;  // characters, as the client counts them
constexpr http::RouteOptions kSmall{.max_body = 16 * 1024, .session = true};

struct Choice {
  std::string voice;
  std::string speed;
};

Choice choice_of(const Request& req, const json& body) {
  auto pick = [&](const char* name) -> std::string {
    if (auto q = req.query_value(name)) return *q;
    return http::string_field(body, name);
  };
  std::string voice = domain::normalise_voice(pick("voice"));
  if (!domain::is_voice_preset(voice)) {
    throw http::HttpError(400, "INVALID_VOICE", "Choose one of the voice presets.");
  }
  auto speed = domain::normalise_speed(pick("speed"));
  if (!speed) throw http::HttpError(400, "INVALID_SPEED", "Choose the speed 0.9, 1 or 1.1.");
  return {voice, *speed};
}

Response audio(const std::optional<std::string>& wav) {
  if (!wav) {
    return http::error_response(503, "VOICE_UNAVAILABLE",
                                "Voice preview is unavailable. Please try again.");
  }
  Response res;
  res.headers.set("Content-Type", "audio/wav");
  res.body = *wav;
  return res;
}

}  // namespace

void add_voice_routes(http::Router& router, const Services& s) {
  router.get("/app/voices", [&s](const Request& req) {
    return signed_in(s, req, [&](const Caller&) {
      auto choice = choice_of(req, json::object());
      return audio(s.voices.preview(choice.voice, choice.speed));
    });
  });
  router.post(
      "/app/voices",
      [&s](const Request& req) {
        return signed_in(s, req, [&](const Caller&) {
          json body = http::json_body(req);
          auto choice = choice_of(req, body);
          std::string text = domain::trim_text(http::string_field(body, "text"));
          if (text.empty())
            throw http::HttpError(400, "INVALID_TEXT", "Type a sentence to preview.");
          if (domain::text_length(text) > kMaxText) {
            throw http::HttpError(400, "INVALID_TEXT", "Type at most 500 characters to preview.");
          }
          return audio(s.voices.speak(text, choice.voice, choice.speed));
        });
      },
      kSmall);
}

}  // namespace qb::api
