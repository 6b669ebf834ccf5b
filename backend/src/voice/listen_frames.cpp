/*
 * Turns recognition results into JSON frames, carrying across calls whether fixed words still
 * await a pause, so that end() knows if an utterance is left to close.
 */
#include "voice/listen_frames.hpp"

#include <cmath>

namespace qb::voice {

using nlohmann::json;

namespace {

double rounded(double seconds) { return std::round(seconds * 1000) / 1000; }

json result_frame(const Hypothesis& h, bool speech_final) {
  json alternative = json::object({{"transcript", h.text}});
  json frame = json::object();
  frame["type"] = "Results";
  frame["channel_index"] = json::array({0, 1});
  frame["start"] = rounded(h.start);
  // Rounded apart from start, so the two may miss the rounded end by a millisecond: 1.0004 to
  // 2.0008 gives 1.0 and 1.0, not 2.001.
  frame["duration"] = rounded(h.end - h.start);
  frame["is_final"] = h.final;
  frame["speech_final"] = speech_final;
  frame["channel"] = json::object({{"alternatives", json::array({alternative})}});
  return frame;
}

}  // namespace

std::vector<json> ListenFrames::results(const std::vector<Hypothesis>& results) {
  std::vector<json> out;
  for (const auto& h : results) {
    if (!h.final) {
      if (!h.text.empty()) out.push_back(result_frame(h, false));
      continue;
    }
    // After "hello" fixed without a pause, an empty final result with a pause still goes out, its
    // speech_final closing those words.
    if (h.text.empty() && !(h.pause && open_words_)) continue;  // a noise, nothing to close
    if (!h.text.empty()) last_end_ = h.end;
    out.push_back(result_frame(h, h.pause));
    open_words_ = !h.pause && (open_words_ || !h.text.empty());
  }
  return out;
}

std::vector<json> ListenFrames::end() {
  std::vector<json> out;
  if (open_words_) out.push_back({{"type", "UtteranceEnd"}, {"last_word_end", rounded(last_end_)}});
  // A repeated call then yields no second UtteranceEnd.
  open_words_ = false;
  return out;
}

json ListenFrames::error(const std::string& message) {
  return {{"type", "Error"}, {"message", message}};
}

}  // namespace qb::voice
