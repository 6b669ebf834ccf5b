#pragma once
// Voice previews: the preview sentence (or a text of the caller) spoken in a voice preset at a
// speaking speed. Previews of the preview sentence are kept once made: there are only thirty.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qb::voice {

inline constexpr const char* kPreviewSentence =
    "Hi, thanks for calling. I'm your Quorbell assistant. How can I help you today?";

class VoicePreviews {
 public:
  // `voice` must be a preset and `speed` one of the three speeds. WAV bytes, or none when the
  // synthesiser fails.
  std::optional<std::string> preview(const std::string& voice, const std::string& speed);
  std::optional<std::string> speak(std::string_view text, const std::string& voice,
                                   const std::string& speed);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;  // "voice|speed" -> WAV
};

}  // namespace qb::voice
