#pragma once
// A whole recording to text: decoding, then recognition, with the limits of an upload.
// Transcriptions are CPU-bound, so only a few run at once; the others wait their turn.

#include <string>
#include <string_view>

#include "voice/recognizer.hpp"

namespace qb::voice {

inline constexpr std::size_t kMaxRecordingBytes = 10 * 1024 * 1024;
inline constexpr double kMaxRecordingSeconds = 10 * 60;

enum class TranscriptionStatus { Ok, Invalid, TooLong, Unavailable };

struct Transcription {
  TranscriptionStatus status = TranscriptionStatus::Invalid;
  std::string text;
};

Transcription transcribe_recording(Recognizer& recognizer, std::string_view bytes);

}  // namespace qb::voice
