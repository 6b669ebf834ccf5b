/*
 * Turns text into a WAV file in memory with espeak-ng. A caller looks up a preset's style and a
 * speaking rate, then synthesize_wav passes them to the one Engine, which sets the voice, gathers
 * the samples through a callback and wraps them in a WAV header. The library's voice and
 * parameters are global to the process, so one mutex lets a single synthesis run at a time.
 */
#include "voice/synthesizer.hpp"

#include <espeak-ng/espeak_ng.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "domain/voices.hpp"
#include "sim/phone/audio_codec.hpp"
#include "util/log.hpp"

namespace qb::voice {

namespace {

// espeak-ng has no Australian, Irish or Indian English. Those presets use the nearest accents
// it has (Lancastrian, Scottish and Caribbean English); every preset differs from the others in
// accent, variant or pitch.
constexpr std::array<std::pair<std::string_view, VoiceStyle>, 10> kStyles = {{
    {"Female American", {"en-us+f2", 62, 60}},
    {"Female British", {"en-gb-x-rp+f3", 58, 55}},
    {"Female Australian", {"en-gb-x-gbclan+f4", 66, 65}},
    {"Female Irish", {"en-gb-scotland+f1", 55, 60}},
    {"Female Indian", {"en-029+f5", 70, 50}},
    {"Male American", {"en-us+m1", 42, 50}},
    {"Male British", {"en-gb-x-rp+m3", 38, 45}},
    {"Male Australian", {"en-gb-x-gbclan+m2", 46, 55}},
    {"Male Irish", {"en-gb-scotland+m4", 35, 50}},
    {"Male Indian", {"en-029+m7", 50, 45}},
}};

class Engine {
 public:
  // Built on first use, so that first call also bears the cost of initialising the library.
  static Engine& instance() {
    static Engine engine;
    return engine;
  }

  std::optional<std::string> speak(std::string_view text, const VoiceStyle& style, int wpm) {
    std::lock_guard lock(mutex_);
    if (!ready_) return std::nullopt;
    if (espeak_ng_SetVoiceByName(style.espeak_voice) != ENS_OK) {
      log::warn(std::string("espeak-ng has no voice ") + style.espeak_voice);
      return std::nullopt;
    }
    // Set on every call, because the values of the previous caller's style would otherwise stay in
    // force.
    espeak_ng_SetParameter(espeakRATE, wpm, 0);
    espeak_ng_SetParameter(espeakPITCH, style.pitch, 0);
    espeak_ng_SetParameter(espeakRANGE, style.range, 0);
    std::vector<std::int16_t> samples;
    std::string input(text);  // espeak-ng reads up to a terminating zero
    // The length counts the terminating zero. The address of samples travels as user data and
    // comes back in the events given to collect.
    auto status = espeak_ng_Synthesize(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0,
                                       espeakCHARS_UTF8, nullptr, &samples);
    if (status == ENS_OK) status = espeak_ng_Synchronize();
    // Text that yields no sound gives none rather than a WAV file without samples.
    if (status != ENS_OK || samples.empty()) return std::nullopt;
    return sim::phone::wav_file(samples, sample_rate_);
  }

 private:
  std::mutex mutex_;
  bool ready_ = false;
  int sample_rate_ = 0;

  Engine() {
    espeak_ng_InitializePath(nullptr);  // the data of the installed package
    espeak_ng_ERROR_CONTEXT context = nullptr;
    auto status = espeak_ng_Initialize(&context);
    // In synchronous mode the samples reach the callback before the synthesis call returns, which
    // is why speak can collect them in a local vector.
    if (status == ENS_OK)
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (context) espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
      char message[256] = {};
      espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
      // ready_ stays false from here on. The engine is built once, so every later speak answers
      // none until the process restarts.
      log::error(std::string("speech synthesis is unavailable: ") + message);
      return;
    }
    espeak_SetSynthCallback(&Engine::collect);
    sample_rate_ = espeak_ng_GetSampleRate();
    ready_ = sample_rate_ > 0;
  }

  // Called by espeak_ng_Synthesize on this thread with each block of samples.
  static int collect(short* wav, int count, espeak_EVENT* events) {
    // Blocks without samples are skipped; the library also calls back with a null wav to mark the
    // end.
    if (wav && count > 0 && events && events->user_data) {
      auto* samples = static_cast<std::vector<std::int16_t>*>(events->user_data);
      samples->insert(samples->end(), wav, wav + count);
    }
    return 0;  // go on
  }
};

}  // namespace

// The name must match exactly, case included. The pointer leads into a static table, so it stays
// valid and must not be freed.
const VoiceStyle* voice_style(std::string_view preset) {
  for (const auto& [name, style] : kStyles)
    if (name == preset) return &style;
  return nullptr;
}

// Scales 175 words per minute and rounds up: 0.9 gives 157.5, so 158, and 1.1 gives 192.5, so 193.
// The text itself is compared, so "1.0" gives 0, as any unknown speed does.
int words_per_minute(std::string_view speed) {
  if (speed == "0.9") return 158;
  if (speed == "1") return 175;
  if (speed == "1.1") return 193;
  return 0;
}

std::optional<std::string> synthesize_wav(std::string_view text, const VoiceStyle& style, int wpm) {
  return Engine::instance().speak(text, style, wpm);
}

}  // namespace qb::voice
