#pragma once
// The JSON text frames of the speech socket, made from a stream's results:
//
//   {"type":"Results","channel":{"alternatives":[{"transcript":...}]},"is_final":...,
//    "speech_final":...,"start":s,"duration":s}
//       a partial guess (is_final false), or a segment's fixed words (is_final true);
//       speech_final is true when the speaker paused after them
//   {"type":"UtteranceEnd","last_word_end":s}
//       the audio ended after words that no pause had closed
//   {"type":"Error","message":...}
//       the socket closes after it

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "voice/recognizer.hpp"

namespace qb::voice {

class ListenFrames {
 public:
  // The frames for results as a stream answers them, in order.
  std::vector<nlohmann::json> results(const std::vector<Hypothesis>& results);
  // The frames that close the audio, after the stream's last results.
  std::vector<nlohmann::json> end();

  static nlohmann::json error(const std::string& message);

 private:
  bool open_words_ = false;  // words were fixed since the last pause
  double last_end_ = 0;
};

}  // namespace qb::voice
