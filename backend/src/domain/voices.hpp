#pragma once
// The agent voice presets and speaking speeds, and how older stored values map onto them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qb::domain {

// In the order the client lists them; the first is the default.
inline constexpr std::array<std::string_view, 10> kVoicePresets = {
    "Female American", "Female British", "Female Australian", "Female Irish", "Female Indian",
    "Male American",   "Male British",   "Male Australian",   "Male Irish",   "Male Indian"};

// Slow, Normal and Fast.
inline constexpr std::array<std::string_view, 3> kSpeeds = {"0.9", "1", "1.1"};

bool is_voice_preset(std::string_view voice);

// Voices of older documents mapped onto the presets; other values pass unchanged.
std::string normalise_voice(std::string_view voice);

// A stored speed mapped onto one of kSpeeds ("1.25" -> "1.1", "Slow" -> "0.9"); none when it
// maps onto no speed.
std::optional<std::string> normalise_speed(std::string_view speed);

}  // namespace qb::domain
