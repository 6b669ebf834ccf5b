#include "voice/call_sounds.hpp"

#include <algorithm>
#include <cmath>

#include "sim/phone/audio_codec.hpp"
#include "util/text.hpp"

namespace qb::voice {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator (xorshift64*), so the loops are the same on every run.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  double next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    auto v = (state_ * 2685821657736338717ull) >> 11;
    return static_cast<double>(v) / static_cast<double>(1ull << 52) - 1.0;
  }

 private:
  std::uint64_t state_;
};

std::int16_t clip(double v) { return static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0)); }

}  // namespace

std::optional<std::string> background_track(std::string_view name) {
  if (text::iequals(name, "office")) return std::string("office");
  return std::nullopt;
}

std::vector<std::int16_t> office_ambience() {
  constexpr int seconds = 8;
  constexpr std::size_t fade = kCallSoundRate / 2;  // half a second of cross-fade
  const std::size_t n = static_cast<std::size_t>(seconds) * kCallSoundRate;
  Noise noise(0x0ff1ce);
  // Pink noise (Paul Kellet's economical filter), then a gentle low-pass.
  std::vector<double> raw(n + fade);
  double b0 = 0, b1 = 0, b2 = 0, low = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    double white = noise.next();
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    double pink = (b0 + b1 + b2 + white * 0.1848) * 0.2;
    low += 0.25 * (pink - low);
    double t = static_cast<double>(i) / kCallSoundRate;
    // Ventilation hum: 120 Hz whose level breathes slowly.
    double hum = 0.02 * std::sin(2 * kPi * 120 * t) * (0.7 + 0.3 * std::sin(2 * kPi * 0.25 * t));
    raw[i] = low + hum;
  }
  std::vector<std::int16_t> out(n);
  const double level = 0.06 * 32767;  // about -24 dBFS: it stays behind the voice
  for (std::size_t i = 0; i < n; ++i) {
    double v = raw[i];
    // The tail beyond the loop fades into its start, so the loop point is not heard.
    if (i < fade) {
      double w = static_cast<double>(i) / fade;
      v = raw[i] * w + raw[n + i] * (1 - w);
    }
    out[i] = clip(v * level);
  }
  return out;
}

std::vector<std::int16_t> typing_sounds() {
  constexpr int seconds = 3;
  const std::size_t n = static_cast<std::size_t>(seconds) * kCallSoundRate;
  std::vector<double> mix(n, 0.0);
  Noise noise(0x7e7e);
  // Keys fall 90 to 230 ms apart, in words of three to seven keys with a short pause after.
  std::size_t at = kCallSoundRate / 10;
  int in_word = 0;
  int word_length = 4;
  const std::size_t click = kCallSoundRate * 25 / 1000;
  while (at + click < n - kCallSoundRate / 10) {
    double strength = 0.55 + 0.25 * (noise.next() + 1) / 2;
    double tone = 1800 + 900 * (noise.next() + 1) / 2;  // each key sounds a little different
    for (std::size_t k = 0; k < click; ++k) {
      double t = static_cast<double>(k) / kCallSoundRate;
      double envelope = std::exp(-t * 260);
      double body = std::sin(2 * kPi * tone * t) * 0.35 + noise.next() * 0.65;
      mix[at + k] += strength * envelope * body;
    }
    ++in_word;
    double gap = 0.09 + 0.14 * (noise.next() + 1) / 2;
    if (in_word >= word_length) {
      in_word = 0;
      word_length = 3 + static_cast<int>((noise.next() + 1) * 2);
      gap += 0.18;
    }
    at += static_cast<std::size_t>(gap * kCallSoundRate);
  }
  std::vector<std::int16_t> out(n);
  const double level = 0.22 * 32767;
  for (std::size_t i = 0; i < n; ++i) out[i] = clip(mix[i] * level);
  return out;
}

const std::string& office_ambience_wav() {
  static const std::string wav = sim::phone::wav_file(office_ambience(), kCallSoundRate);
  return wav;
}

const std::string& typing_sounds_wav() {
  static const std::string wav = sim::phone::wav_file(typing_sounds(), kCallSoundRate);
  return wav;
}

}  // namespace qb::voice
