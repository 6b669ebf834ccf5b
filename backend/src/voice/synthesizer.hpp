#pragma once
// Speech synthesis with espeak-ng, in this process, into memory. espeak-ng keeps global state
// and is not thread-safe: the engine is initialised once per process and every synthesis runs
// under one lock.

#include <optional>
#include <string>
#include <string_view>

namespace qb::voice {

// How one voice preset sounds: an espeak-ng voice with a variant, and a pitch and pitch range
// (0-100, 50 is the voice's normal).
struct VoiceStyle {
  const char* espeak_voice;  // "en-us+f2"
  int pitch;
  int range;
};

// The style of a voice preset; null for a name that is no preset.
const VoiceStyle* voice_style(std::string_view preset);

// Words per minute for a speaking speed ("0.9", "1" or "1.1"); 0 for any other value.
int words_per_minute(std::string_view speed);

// Speaks `text` (UTF-8, plain text) and answers a WAV file: 16-bit PCM, mono, at the engine's
// sample rate. None when the engine cannot be started or fails.
std::optional<std::string> synthesize_wav(std::string_view text, const VoiceStyle& style,
                                          int words_per_minute);

}  // namespace qb::voice
