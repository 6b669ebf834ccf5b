// The audio decoder on a live recording: samples must come out as the bytes come in, in every
// format a recorder streams, so that the recogniser hears the speaker with little delay.

#include <gtest/gtest.h>

#include <algorithm>

#include "speech_support.hpp"
#include "test_support.hpp"
#include "voice/audio_decoder.hpp"
#include "voice/recognizer.hpp"

namespace qb::test {
namespace {

// A recording arriving as a recorder sends it: `chunk` bytes at a time, never seekable. Before
// each read it notes how far the decoded samples trail the bytes handed out so far.
class TrickleSource final : public voice::AudioSource {
 public:
  TrickleSource(std::string_view bytes, std::size_t chunk, double seconds,
                const std::size_t& delivered)
      : bytes_(bytes), chunk_(chunk), seconds_(seconds), delivered_(delivered) {}

  std::size_t read(std::uint8_t* out, std::size_t size) override {
    if (at_ == available_) {
      // The decoder wants bytes beyond what has arrived: it has to wait for the next chunk.
      double arrived = seconds_ * static_cast<double>(available_) / bytes_.size();
      double heard = static_cast<double>(delivered_) / voice::kSpeechRate;
      if (available_ < bytes_.size()) worst_lag_ = std::max(worst_lag_, arrived - heard);
      available_ = std::min(bytes_.size(), available_ + chunk_);
    }
    auto n = std::min(size, available_ - at_);
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
  }

  // The most seconds of audio that had arrived but not come out of the decoder while it waited.
  double worst_lag() const { return worst_lag_; }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  double seconds_;
  const std::size_t& delivered_;
  std::size_t at_ = 0;
  std::size_t available_ = 0;
  double worst_lag_ = 0;
};

TEST(SpeechStreaming, DecodesLiveRecordingsAsTheirBytesArrive) {
  TempDir dir;
  auto wav = spoken_wav("Please call me back tomorrow morning, or send a message after lunch.");
  // What the recorders stream: WAV (also as a recorder writes it that cannot go back to fill in
  // the data size), fragmented MP4 with AAC (WebKitGTK), WebM with Opus (Chromium). Ogg is left
  // out: the ffmpeg muxer puts a second of audio in each page.
  auto unsized = wav;
  unsized.replace(40, 4, "\xff\xff\xff\xff");
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {{"wav", wav}, {"wav of unknown size", unsized}};
  for (const auto& format : recording_formats())
    if (format.name == std::string("mp4") || format.name == std::string("webm"))
      cases.push_back({format.name, encode(wav, format, dir.path())});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto whole = voice::decode_recording(bytes, 60);
    ASSERT_EQ(whole.status, voice::DecodeStatus::Ok);
    double seconds = static_cast<double>(whole.samples.size()) / voice::kSpeechRate;
    ASSERT_GT(seconds, 2.5);
    // About 100 ms of the recording a chunk, as the recorders send it.
    auto chunk = static_cast<std::size_t>(bytes.size() * 0.1 / seconds) + 1;
    std::size_t delivered = 0;
    TrickleSource source(bytes, chunk, seconds, delivered);
    auto status = voice::decode_audio(
        source,
        [&](std::span<const std::int16_t> pcm) {
          delivered += pcm.size();
          return true;
        },
        60);
    EXPECT_EQ(status, voice::DecodeStatus::Ok);
    EXPECT_EQ(delivered, whole.samples.size());
    // A 100 ms fragment or cluster in decoding, and the codec's own delay.
    EXPECT_LE(source.worst_lag(), 0.3);
  }
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

// The WAV header comes from whoever sends the recording: cut short or with any one header byte
// damaged, it decodes to at most what the samples hold, or is refused; it never crashes or hangs.
TEST(SpeechStreaming, ReadsDamagedWavHeadersSafely) {
  auto wav = spoken_wav("Hello there.");
  auto limit = (wav.size() - 44) / 2 * voice::kSpeechRate / wav_rate(wav) * 4 + 8000;
  std::vector<std::string> inputs;
  for (std::size_t n = 0; n < 64; ++n) inputs.push_back(wav.substr(0, n));
  for (std::size_t at = 4; at < 44; ++at)
    for (char v : {'\x00', '\x01', '\xff'}) {
      auto damaged = wav;
      damaged[at] = v;
      inputs.push_back(damaged);
    }
  std::size_t decoded = 0;
  for (const auto& input : inputs) {
    auto out = voice::decode_recording(input, 60);
    EXPECT_LE(out.samples.size(), limit);
    if (input.size() <= 44) {
      EXPECT_EQ(out.status, voice::DecodeStatus::Invalid);
    }
    decoded += out.status == voice::DecodeStatus::Ok;
  }
  EXPECT_GT(decoded, 0u);  // damage outside the format's fields changes nothing
}

}  // namespace
}  // namespace qb::test
