/*
 * Converts sound between the forms used around a phone line, with vectors of signed 16-bit samples
 * as the common form in the middle. WAV data is parsed into samples, resampled to another rate,
 * mixed with speech or key tones, and encoded to one mu-law byte per sample, or taken the other
 * way. The functions share no state, so they can be called in any order. Multi-byte numbers are
 * put together byte by byte in little-endian order, whatever the order of the host.
 */
#include "sim/phone/audio_codec.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qb::sim::phone {

namespace {

// Added to every magnitude so that bit 7 or a higher one is set even for silence, which gives the
// exponent search a bit to find.
constexpr int kBias = 0x84;  // 132
// 32635 + 132 = 32767, so the biased magnitude still fits in 15 bits.
constexpr int kClip = 32635;

// The caller makes sure that four bytes exist at `at`, as the index is not checked. The cast to
// unsigned stops bytes from 0x80 up from spreading their sign into the higher bits.
std::uint32_t read_u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::uint16_t read_u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

std::int16_t clip(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

std::uint8_t mulaw_encode(std::int16_t sample) {
  int p = sample;
  int sign = p < 0 ? 0x80 : 0;
  // The sample was widened to int first, because 32768, the magnitude of the lowest sample, does
  // not fit in 16 bits.
  int m = std::min(kClip, std::abs(p)) + kBias;
  int exponent = 7;
  // Looks for the highest set bit from bit 14 down; the exponent is its position less 7. Sample
  // 1000 becomes 1132 with bit 10 on top, so the exponent is 3, the mantissa (1132 >> 6) & 15 = 1,
  // and the inverted byte 0xCE.
  for (int mask = 0x4000; (m & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (m >> (exponent + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::int16_t mulaw_decode(std::uint8_t byte) {
  int u = byte ^ 0xFF;
  // Within the bias, 128 restores the leading bit that was not stored and 4 lands in the middle of
  // the step. 0xCE gives (8 + 132) << 3 = 1120, less 132 is 988, near the 1000 that went in.
  int magnitude = ((((u & 0x0F) << 3) + kBias) << ((u >> 4) & 7)) - kBias;
  return static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude);
}

std::string mulaw_encode(const std::vector<std::int16_t>& samples) {
  std::string out(samples.size(), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = static_cast<char>(mulaw_encode(samples[i]));
  return out;
}

std::vector<std::int16_t> mulaw_decode(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out[i] = mulaw_decode(static_cast<std::uint8_t>(bytes[i]));
  return out;
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, int from_rate,
                                   int to_rate) {
  if (in.empty() || from_rate <= 0 || to_rate <= 0) return {};
  if (from_rate == to_rate) return in;
  // Going down, a box filter over the span of one output sample keeps most aliasing out.
  std::vector<double> source(in.begin(), in.end());
  if (to_rate < from_rate) {
    // Whole samples only: 48000 to 8000 averages 6, 44100 to 8000 averages 5.
    int width = std::max(1, from_rate / to_rate);
    std::vector<double> smooth(source.size());
    double sum = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      sum += source[i];
      // A running sum: the sample that leaves the window is taken off, so the cost does not grow
      // with the width.
      if (i >= static_cast<std::size_t>(width)) sum -= source[i - static_cast<std::size_t>(width)];
      // The first windows are not full yet; dividing by what they hold keeps the start from fading
      // in.
      smooth[i] = sum / std::min<double>(width, static_cast<double>(i + 1));
    }
    source.swap(smooth);
  }
  // Rounded down: 441 samples at 44100 give 80 at 8000.
  auto count = static_cast<std::size_t>(static_cast<double>(in.size()) * to_rate / from_rate);
  std::vector<std::int16_t> out(count);
  double step = static_cast<double>(from_rate) / to_rate;
  for (std::size_t i = 0; i < count; ++i) {
    double pos = static_cast<double>(i) * step;
    auto j = static_cast<std::size_t>(pos);
    double frac = pos - static_cast<double>(j);
    // Positions past the end use the last sample again. Doubling the rate of 0, 100 gives 0, 50,
    // 100, 100.
    double a = source[std::min(j, source.size() - 1)];
    double b = source[std::min(j + 1, source.size() - 1)];
    out[i] = clip(static_cast<int>(std::lround(a + (b - a) * frac)));
  }
  return out;
}

void mix_into(std::vector<std::int16_t>& into, const std::vector<std::int16_t>& add,
              std::size_t offset) {
  // A gap between the old end and the offset is filled with silence; `into` is never shortened.
  if (into.size() < offset + add.size()) into.resize(offset + add.size(), 0);
  for (std::size_t i = 0; i < add.size(); ++i) into[offset + i] = clip(into[offset + i] + add[i]);
}

std::vector<std::int16_t> dtmf_tone(char key, int ms) {
  static constexpr char kKeys[4][4] = {
      {'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};
  static constexpr double kRows[4] = {697, 770, 852, 941};
  static constexpr double kCols[4] = {1209, 1336, 1477, 1633};
  for (int r = 0; r < 4; ++r) {
    // Stops before the fourth column, so A to D find no match and get the empty result.
    for (int c = 0; c < 3; ++c) {
      if (kKeys[r][c] != key) continue;
      std::vector<std::int16_t> out(static_cast<std::size_t>(kLineRate * ms / 1000));
      for (std::size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) / kLineRate;
        double v = std::sin(2 * M_PI * kRows[r] * t) + std::sin(2 * M_PI * kCols[c] * t);
        // Two sines add up to at most 2, so the peak stays within 12000 and leaves room for
        // mixing.
        out[i] = clip(static_cast<int>(v * 6000));
      }
      return out;
    }
  }
  return {};
}

std::optional<Pcm> parse_wav(std::string_view wav) {
  if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
    return std::nullopt;
  Pcm pcm;
  bool format_ok = false;
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    auto id = wav.substr(at, 4);
    std::size_t size = read_u32(wav, at + 4);
    std::size_t body = at + 8;
    // A chunk that claims more than is left is cut to the end of the data, so a shortened file
    // still yields its samples and no read goes past the view.
    if (body + size > wav.size()) size = wav.size() - body;
    if (id == "fmt " && size >= 16) {
      // Format 1 is plain PCM, followed by one channel and, at offset 14, 16 bits per sample.
      format_ok = read_u16(wav, body) == 1 && read_u16(wav, body + 2) == 1 &&
                  read_u16(wav, body + 14) == 16;
      pcm.rate = static_cast<int>(read_u32(wav, body + 4));
    } else if (id == "data") {
      // The format chunk has to come before the data, or the samples could not be interpreted.
      if (!format_ok) return std::nullopt;
      pcm.samples.resize(size / 2);
      for (std::size_t i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = static_cast<std::int16_t>(read_u16(wav, body + 2 * i));
      return pcm;
    }
    // Chunks start at even offsets, and the padding byte after an odd one is not counted in its
    // size.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

std::string wav_file(const std::vector<std::int16_t>& samples, int rate) {
  auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The size leaves out the first 8 bytes: 44 header bytes less 8 is 36.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, 1);
  put_u32(out, static_cast<std::uint32_t>(rate));
  put_u32(out, static_cast<std::uint32_t>(rate) * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  for (auto s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace qb::sim::phone
