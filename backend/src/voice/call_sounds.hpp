#pragma once
// The sounds behind a voice call, synthesised in plain C++ (no audio files): a quiet office
// room tone for the background track, and keyboard typing that plays while the assistant looks
// something up. Both are seamless loops of 16-bit PCM, made from a fixed seed, so every call
// gets the same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::voice {

inline constexpr int kCallSoundRate = 16000;

// The background tracks the service has; "office" in any letter case. None for other names.
std::optional<std::string> background_track(std::string_view name);

// Eight seconds of room tone: soft pink noise with a faint ventilation hum, the loop's ends
// cross-faded so it repeats without a click.
std::vector<std::int16_t> office_ambience();

// Three seconds of typing: bursts of key clicks at an uneven pace, silent at both ends.
std::vector<std::int16_t> typing_sounds();

// Each loop as a WAV file (made once per process).
const std::string& office_ambience_wav();
const std::string& typing_sounds_wav();

}  // namespace qb::voice
