#pragma once
// Decoding of recorded audio (a web view's MediaRecorder output: AAC in MP4, Opus in WebM or
// Ogg, also WAV, FLAC and MP3) into 16 kHz mono 16-bit PCM with FFmpeg's libraries. Input is
// untrusted: only the listed containers and codecs are opened, nothing outside the given bytes
// is ever read (no protocols, no external references), and the decoded length is capped.
// Samples come out as the bytes come in: a live recording is never read far ahead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::voice {

// Where the encoded bytes come from. `read` may block until bytes arrive (a socket's chunks).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Up to `size` bytes into `out`; 0 at the end of the input.
  virtual std::size_t read(std::uint8_t* out, std::size_t size) = 0;
  // Whole recordings can seek (an MP4 whose index comes last); streams cannot.
  virtual bool seekable() const { return false; }
  // As lseek, and `whence` may be AVSEEK_SIZE; -1 when it cannot.
  virtual std::int64_t seek(std::int64_t /*offset*/, int /*whence*/) { return -1; }
};

// A recording in memory.
class MemorySource final : public AudioSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* out, std::size_t size) override;
  bool seekable() const override { return true; }
  std::int64_t seek(std::int64_t offset, int whence) override;

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

enum class DecodeStatus {
  Ok,
  Invalid,  // not audio of a known kind, or nothing decodable in it
  TooLong,  // more than the allowed seconds of sound; what came before was delivered
  Stopped,  // the sink asked to stop
};

// Takes decoded samples (16 kHz mono) as they come; false stops decoding.
using PcmSink = std::function<bool(std::span<const std::int16_t>)>;

// Decodes `source` to the end, handing samples to `sink` as they are decoded.
DecodeStatus decode_audio(AudioSource& source, const PcmSink& sink, double max_seconds);

// A whole recording at once.
struct DecodedAudio {
  DecodeStatus status = DecodeStatus::Invalid;
  std::vector<std::int16_t> samples;
};
DecodedAudio decode_recording(std::string_view bytes, double max_seconds);

}  // namespace qb::voice
