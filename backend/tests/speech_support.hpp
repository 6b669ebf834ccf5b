#pragma once
// Spoken test audio: sentences synthesised with espeak-ng (in this process), encoded into the
// formats web views record with the ffmpeg command, and the word error rate of a transcript.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "voice/synthesizer.hpp"
#include "word_errors.hpp"

namespace qb::test {

// 16-bit mono WAV of `text` in an espeak-ng voice.
inline std::string spoken_wav(const std::string& text, const char* voice = "en-us",
                              int words_per_minute = 160) {
  voice::VoiceStyle style{voice, 50, 50};
  auto wav = voice::synthesize_wav(text, style, words_per_minute);
  EXPECT_TRUE(wav.has_value()) << "espeak-ng failed";
  return wav.value_or("");
}

// The PCM samples of a WAV made by spoken_wav (44-byte header) and its sample rate.
inline int wav_rate(const std::string& wav) {
  return static_cast<int>(static_cast<unsigned char>(wav[24]) |
                          static_cast<unsigned char>(wav[25]) << 8 |
                          static_cast<unsigned char>(wav[26]) << 16);
}

// Two WAVs of the same format joined with `gap_ms` of silence between them.
inline std::string join_wavs(const std::string& a, const std::string& b, int gap_ms) {
  auto pcm = a.substr(44);
  pcm.append(static_cast<std::size_t>(wav_rate(a) * gap_ms / 1000) * 2, '\0');
  pcm += b.substr(44);
  auto out = a.substr(0, 44) + pcm;
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
  };
  put32(4, static_cast<std::uint32_t>(out.size() - 8));
  put32(40, static_cast<std::uint32_t>(pcm.size()));
  return out;
}

// The ffmpeg arguments for each recording format: fragmented MP4 with AAC as WebKitGTK's
// MediaRecorder writes it, WebM with Opus as Chromium's, Ogg with Opus.
struct RecordingFormat {
  const char* name;
  const char* content_type;
  const char* ffmpeg_args;
};

inline const std::vector<RecordingFormat>& recording_formats() {
  static const std::vector<RecordingFormat> formats = {
      {"wav", "audio/wav", ""},
      {"mp4", "audio/mp4",
       "-c:a aac -b:a 96k -ar 48000 -movflags frag_keyframe+empty_moov+default_base_moof "
       "-frag_duration 100000 -f mp4"},
      {"webm", "audio/webm;codecs=opus", "-c:a libopus -b:a 64k -cluster_time_limit 100 -f webm"},
      {"ogg", "audio/ogg", "-c:a libopus -b:a 64k -f ogg"},
  };
  return formats;
}

// `wav` converted with ffmpeg; the WAV itself for "wav".
inline std::string encode(const std::string& wav, const RecordingFormat& format,
                          const std::filesystem::path& dir) {
  if (std::string(format.name) == "wav") return wav;
  auto in = dir / "in.wav";
  auto out = dir / (std::string("out.") + format.name);
  std::ofstream(in, std::ios::binary) << wav;
  auto command = "ffmpeg -nostdin -loglevel error -y -i '" + in.string() + "' " +
                 format.ffmpeg_args + " '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

using testkit::word_error_rate;

}  // namespace qb::test
