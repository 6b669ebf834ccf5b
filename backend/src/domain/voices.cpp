/*
 * Maps stored voice and speed texts onto the current presets by exact, case-sensitive comparison.
 * An unknown voice passes through unchanged while an unknown speed gives nothing, so a caller that
 * needs a preset voice has to ask is_voice_preset as well.
 */
#include "domain/voices.hpp"

#include <algorithm>

namespace qb::domain {

bool is_voice_preset(std::string_view voice) {
  return std::find(kVoicePresets.begin(), kVoicePresets.end(), voice) != kVoicePresets.end();
}

std::string normalise_voice(std::string_view voice) {
  if (voice == "Female American (Southern)" || voice == "Female Canadian" ||
      voice == "Female Brazilian") {
    return "Female American";
  }
  if (voice == "Male American (Southern)" || voice == "Male Canadian" ||
      voice == "Male Brazilian") {
    return "Male American";
  }
  if (voice == "Male Filipino") return "Male Indian";
  return std::string(voice);
}

std::optional<std::string> normalise_speed(std::string_view speed) {
  // Values beyond either end land on that end: "0.7" becomes "0.9" and "1.5" becomes "1.1".
  if (speed == "0.7" || speed == "0.75" || speed == "Slow") return "0.9";
  if (speed == "1.2" || speed == "1.25" || speed == "1.5" || speed == "Fast") return "1.1";
  if (speed == "Normal") return "1";
  if (std::find(kSpeeds.begin(), kSpeeds.end(), speed) != kSpeeds.end()) return std::string(speed);
  return std::nullopt;
}

}  // namespace qb::domain
