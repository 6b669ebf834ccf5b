// Telephone audio: G.711 mu-law both ways, resampling to the line rate, keypad tones and WAV.

#include <gtest/gtest.h>

#include <cmath>

#include "sim/phone/audio_codec.hpp"

namespace qb::sim::phone {
namespace {

TEST(PhoneAudio, MulawMatchesTheStandardTable) {
  struct Case {
    std::uint8_t byte;
    int sample;
  } decoded[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}, {0xF0, 120}, {0x8F, 16764}};
  for (const auto& c : decoded) EXPECT_EQ(mulaw_decode(c.byte), c.sample) << int(c.byte);

  struct Encoded {
    int sample;
    std::uint8_t byte;
  } encoded[] = {{0, 0xFF}, {32767, 0x80}, {-32767, 0x00}, {-32768, 0x00}, {1, 0xFF}, {-1, 0x7F}};
  for (const auto& c : encoded)
    EXPECT_EQ(mulaw_encode(static_cast<std::int16_t>(c.sample)), c.byte) << c.sample;
}

TEST(PhoneAudio, MulawRoundTripKeepsEveryCodeAndStaysWithinItsStep) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    auto again = mulaw_encode(mulaw_decode(byte));
    // 0x7F is the second zero; it encodes back as 0xFF.
    EXPECT_EQ(again, byte == 0x7F ? 0xFF : byte) << b;
  }
  for (int s = -32768; s <= 32767; s += 7) {
    int back = mulaw_decode(mulaw_encode(static_cast<std::int16_t>(s)));
    // The quantisation step doubles with each segment: about 1/16 of the magnitude, plus bias.
    EXPECT_LE(std::abs(back - s), std::abs(s) / 16 + 140) << s;
  }
}

TEST(PhoneAudio, ResamplingKeepsDurationAndPitch) {
  const int from = 22050;
  std::vector<std::int16_t> tone(from);  // one second of 440 Hz
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] =
        static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / from));
  auto line = resample(tone, from, kLineRate);
  ASSERT_EQ(line.size(), static_cast<std::size_t>(kLineRate));
  int crossings = 0;
  for (std::size_t i = 1; i < line.size(); ++i)
    if ((line[i - 1] < 0) != (line[i] < 0)) ++crossings;
  EXPECT_NEAR(crossings, 880, 6);
}

TEST(PhoneAudio, KeypadTonesAndWavFiles) {
  auto one = dtmf_tone('1', 100);
  EXPECT_EQ(one.size(), 800u);
  EXPECT_TRUE(dtmf_tone('x').empty());
  auto wav = wav_file(one, kLineRate);
  EXPECT_EQ(wav.size(), 44 + 1600u);
  auto back = parse_wav(wav);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rate, kLineRate);
  EXPECT_EQ(back->samples, one);
  EXPECT_FALSE(parse_wav("RIFF....WAVEjunk"));
}

}  // namespace
}  // namespace qb::sim::phone
