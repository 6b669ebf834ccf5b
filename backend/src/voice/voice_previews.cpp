/*
 * Speaks a sentence through the synthesiser and keeps finished previews in a map under voice and
 * speed. preview looks in the map first and falls back to speak; a failure is not stored, so the
 * next request tries again.
 */
#include "voice/voice_previews.hpp"

#include "voice/synthesizer.hpp"

namespace qb::voice {

std::optional<std::string> VoicePreviews::speak(std::string_view text, const std::string& voice,
                                                const std::string& speed) {
  const VoiceStyle* style = voice_style(voice);
  int wpm = words_per_minute(speed);
  if (!style || wpm == 0) return std::nullopt;
  return synthesize_wav(text, *style, wpm);
}

std::optional<std::string> VoicePreviews::preview(const std::string& voice,
                                                  const std::string& speed) {
  std::string key = voice + "|" + speed;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  // The lock is not held while speaking. Two first requests for one key may both synthesise, and
  // emplace then keeps the entry that came first.
  auto wav = speak(kPreviewSentence, voice, speed);
  if (wav) {
    std::lock_guard lock(mutex_);
    cache_.emplace(key, *wav);
  }
  return wav;
}

}  // namespace qb::voice
