/*
 * Takes one upload from bytes to text: a size check, a wait for a free slot, decoding to samples,
 * then recognition. The slot counter is shared by the whole process and a slot is held through
 * both decoding and recognition. A step that fails ends the path with a status and empty text.
 */
#include "voice/transcription.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "voice/audio_decoder.hpp"

namespace qb::voice {

namespace {

// Lets at most half the cores (at least two) transcribe at once.
class Turns {
 public:
  // 16 hardware threads give 8 slots. hardware_concurrency may answer 0 when the count is unknown,
  // and that still gives 2.
  Turns() : free_(std::max(2u, std::thread::hardware_concurrency() / 2)) {}
  void acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned free_;
};

Turns& turns() {
  static Turns t;
  return t;
}

}  // namespace

Transcription transcribe_recording(Recognizer& recognizer, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxRecordingBytes) return {};
  turns().acquire();
  // Gives the slot back on each return below, and also when decoding or recognition throws.
  struct Release {
    ~Release() { turns().release(); }
  } release;
  auto audio = decode_recording(bytes, kMaxRecordingSeconds);
  if (audio.status == DecodeStatus::TooLong) return {TranscriptionStatus::TooLong, {}};
  if (audio.status != DecodeStatus::Ok) return {};
  auto text = recognizer.transcribe(audio.samples);
  if (!text) return {TranscriptionStatus::Unavailable, {}};
  return {TranscriptionStatus::Ok, std::move(*text)};
}

}  // namespace qb::voice
