#pragma once
// Offline speech recognition of 16 kHz mono 16-bit PCM. One recogniser serves the whole
// service; each open stream (a listening socket) or transcription holds one decoder of it for
// as long as it runs. Streams and transcriptions may run on different threads at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qb::voice {

inline constexpr int kSpeechRate = 16000;  // samples per second of everything fed in

// What a stream recognised so far. A partial result is the best guess for the segment under
// way; a final one fixes the segment's words. A segment ends at a pause (`pause`) or, in long
// speech without one, after a while, so that its words need not wait for the speaker.
struct Hypothesis {
  std::string text;
  bool final = false;
  bool pause = false;  // final, and the speaker paused after it
  double start = 0;    // seconds from the first sample fed
  double end = 0;
};

class SpeechStream {
 public:
  virtual ~SpeechStream() = default;
  // Takes the next samples; answers the results they produced: partial texts of the
  // utterance under way (only when they changed) and the final text of each utterance that
  // ended. Final texts may be empty (a noise without words).
  virtual std::vector<Hypothesis> feed(std::span<const std::int16_t> samples) = 0;
  // Ends the audio: the utterance under way, if any, ends with its final result.
  virtual std::vector<Hypothesis> finish() = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // A new stream; none when the model cannot be loaded.
  virtual std::unique_ptr<SpeechStream> open_stream() = 0;
  // The words of a whole recording, utterances joined by one space; none when the model
  // cannot be loaded.
  std::optional<std::string> transcribe(std::span<const std::int16_t> samples);
  // A short name of the engine and model, for logs and benchmarks.
  virtual std::string name() const = 0;
};

// The service's recogniser: pocketsphinx with the US English model from Debian's
// pocketsphinx-en-us, loaded on first use from `model_dir` (an empty one: the system's).
std::unique_ptr<Recognizer> make_sphinx_recognizer(std::string model_dir = {});

}  // namespace qb::voice
