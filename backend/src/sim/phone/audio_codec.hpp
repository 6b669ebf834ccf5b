#pragma once
// Telephone audio in plain C++: G.711 mu-law, resampling to the 8000 Hz of a phone line, mixing,
// keypad tones and WAV files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::sim::phone {

inline constexpr int kLineRate = 8000;     // samples per second on the line
inline constexpr int kFrameSamples = 160;  // 20 ms
inline constexpr std::uint8_t kMulawSilence = 0xFF;

std::uint8_t mulaw_encode(std::int16_t sample);
std::int16_t mulaw_decode(std::uint8_t byte);
std::string mulaw_encode(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> mulaw_decode(std::string_view bytes);

// Linear-interpolating resampler with a short averaging filter when going down in rate.
std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, int from_rate, int to_rate);

// Adds `add` into `into` starting at `offset`, growing `into` as needed; sums are clipped.
void mix_into(std::vector<std::int16_t>& into, const std::vector<std::int16_t>& add,
              std::size_t offset);

// The two tones of a keypad key ("0"-"9", "*", "#"), `ms` long at the line rate; empty for
// any other key.
std::vector<std::int16_t> dtmf_tone(char key, int ms = 120);

// Samples of a 16-bit PCM mono WAV file and its rate; none when it is not one.
struct Pcm {
  std::vector<std::int16_t> samples;
  int rate = 0;
};
std::optional<Pcm> parse_wav(std::string_view wav);
// A 16-bit PCM mono WAV file.
std::string wav_file(const std::vector<std::int16_t>& samples, int rate);

}  // namespace qb::sim::phone
