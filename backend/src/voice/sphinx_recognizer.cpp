// pocketsphinx behind the Recognizer interface. A decoder holds the acoustic model, the
// dictionary and the language model (tens of MB, about a second to load) and serves one
// stream at a time, so decoders are kept in a small pool and handed to streams in turn.
// Utterances are cut by the decoder's own voice activity detection.

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "util/log.hpp"
#include "voice/recognizer.hpp"

namespace qb::voice {

namespace {

constexpr std::size_t kIdleDecoders = 2;                // kept loaded when unused
constexpr std::size_t kStep = kSpeechRate / 20;         // 50 ms fed at a time
constexpr std::size_t kPartialEvery = kSpeechRate / 4;  // a partial result every 250 ms at most
constexpr std::size_t kLongestSegment = 15 * kSpeechRate;

const char* const kSystemModel = "/usr/share/pocketsphinx/model/en-us";

// The model was trained on quieter speech recorded with a noise floor; loud input and exact
// digital silence (synthesised speech, a muted microphone) throw its cepstral normalisation
// off. Each 50 ms block is brought towards a peak of kTargetPeak (a peak envelope with a
// release of about a second decides the gain) and a faint seeded noise is added.
class Conditioner {
 public:
  void apply(std::span<std::int16_t> block) {
    int peak = 0;
    for (auto s : block) peak = std::max(peak, std::abs(static_cast<int>(s)));
    envelope_ = std::max({static_cast<double>(peak), envelope_ * kRelease, kQuietest});
    double gain = std::clamp(kTargetPeak / envelope_, 1.0 / 16, 4.0);
    for (auto& s : block) {
      double v = s * gain + noise() * kNoise;
      s = static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
  }

 private:
  static constexpr double kTargetPeak = 4000;
  static constexpr double kQuietest = 1000;  // never more gain than for this peak
  static constexpr double kRelease = 0.97;   // per block
  static constexpr double kNoise = 30;       // standard deviation, in sample units
  double envelope_ = kQuietest;
  std::uint32_t state_ = 12345;

  // About unit variance: a sum of four uniform values.
  double noise() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      state_ = state_ * 1103515245u + 12345u;
      sum += static_cast<double>(state_ >> 8) / (1u << 24) - 0.5;
    }
    return sum * 1.7320508;
  }
};

struct DecoderDeleter {
  void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
using PsHandle = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

// A loaded decoder and the cepstral means it started with: every stream starts from those, so
// a result never depends on what the decoder heard before.
struct Decoder {
  PsHandle ps;
  std::vector<mfcc_t> initial_means;

  explicit operator bool() const { return ps != nullptr; }
  ps_decoder_t* get() const { return ps.get(); }
  cmn_t* cmn() const {
    feat_t* feat = ps_get_feat(ps.get());
    return feat ? feat->cmn_struct : nullptr;
  }
  void reset_means() const {
    if (auto* c = cmn(); c && !initial_means.empty()) cmn_live_set(c, initial_means.data());
  }
};

Decoder load_decoder(const std::filesystem::path& dir) {
  auto hmm = (dir / "en-us").string();
  auto lm = (dir / "en-us.lm.bin").string();
  auto dict = (dir / "cmudict-en-us.dict").string();
  // The decoder takes over the configuration.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) return {};
  Decoder d{PsHandle(ps_init(config)), {}};
  cmd_ln_free_r(config);
  if (auto* c = d.ps ? d.cmn() : nullptr) {
    d.initial_means.resize(static_cast<std::size_t>(c->veclen));
    cmn_live_get(c, d.initial_means.data());
  }
  return d;
}

class SphinxRecognizer;

class SphinxStream final : public SpeechStream {
 public:
  SphinxStream(SphinxRecognizer& owner, Decoder ps);
  ~SphinxStream() override;

  std::vector<Hypothesis> feed(std::span<const std::int16_t> samples) override {
    std::vector<Hypothesis> out;
    while (!samples.empty()) {
      auto n = std::min(samples.size(), kStep);
      step(samples.first(n), out);
      samples = samples.subspan(n);
    }
    return out;
  }

  std::vector<Hypothesis> finish() override {
    std::vector<Hypothesis> out;
    if (in_segment_) end_segment(out, true);
    return out;
  }

 private:
  SphinxRecognizer& owner_;
  Decoder ps_;
  bool in_segment_ = false;
  std::size_t fed_ = 0;            // samples fed in all
  std::size_t segment_start_ = 0;  // where the decoder's current utterance began
  std::size_t last_partial_ = 0;
  std::string partial_;
  Conditioner conditioner_;
  std::vector<std::int16_t> block_;

  double seconds(std::size_t samples) const { return static_cast<double>(samples) / kSpeechRate; }

  void step(std::span<const std::int16_t> input, std::vector<Hypothesis>& out) {
    block_.assign(input.begin(), input.end());
    conditioner_.apply(block_);
    std::span<const std::int16_t> chunk(block_);
    ps_process_raw(ps_.get(), chunk.data(), chunk.size(), FALSE, FALSE);
    fed_ += chunk.size();
    bool speech = ps_get_in_speech(ps_.get()) != 0;
    if (speech && !in_segment_) {
      in_segment_ = true;
      last_partial_ = fed_;
      partial_.clear();
    } else if (!speech && in_segment_) {
      end_segment(out, true);
    } else if (in_segment_ && fed_ - segment_start_ >= kLongestSegment) {
      end_segment(out, false);
      in_segment_ = true;  // the speaker goes on
    } else if (in_segment_ && fed_ - last_partial_ >= kPartialEvery) {
      last_partial_ = fed_;
      auto text = hypothesis();
      if (!text.empty() && text != partial_) {
        partial_ = text;
        out.push_back({text, false, false, seconds(segment_start_), seconds(fed_)});
      }
    }
  }

  void end_segment(std::vector<Hypothesis>& out, bool pause) {
    ps_end_utt(ps_.get());
    out.push_back({hypothesis(), true, pause, seconds(segment_start_), seconds(fed_)});
    ps_start_utt(ps_.get());
    segment_start_ = fed_;
    last_partial_ = fed_;
    in_segment_ = false;
    partial_.clear();
  }

  std::string hypothesis() const {
    const char* text = ps_get_hyp(ps_.get(), nullptr);
    return text ? std::string(text) : std::string();
  }
};

class SphinxRecognizer final : public Recognizer {
 public:
  explicit SphinxRecognizer(std::filesystem::path dir)
      : dir_(dir.empty() ? std::filesystem::path(kSystemModel) : std::move(dir)) {}

  std::unique_ptr<SpeechStream> open_stream() override {
    auto ps = take();
    if (!ps) return nullptr;
    ps.reset_means();
    if (ps_start_utt(ps.get()) < 0) return nullptr;
    return std::make_unique<SphinxStream>(*this, std::move(ps));
  }

  std::string name() const override { return "pocketsphinx en-us"; }

  void give_back(Decoder ps) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kIdleDecoders) idle_.push_back(std::move(ps));
  }

 private:
  std::filesystem::path dir_;
  std::mutex mutex_;
  std::vector<Decoder> idle_;
  bool failed_ = false;

  Decoder take() {
    {
      std::lock_guard lock(mutex_);
      if (failed_) return {};
      if (!idle_.empty()) {
        auto ps = std::move(idle_.back());
        idle_.pop_back();
        return ps;
      }
    }
    auto ps = load_decoder(dir_);
    if (!ps) {
      std::lock_guard lock(mutex_);
      if (!failed_) log::warn("speech recognition is unavailable: no model in " + dir_.string());
      failed_ = true;
    }
    return ps;
  }
};

SphinxStream::SphinxStream(SphinxRecognizer& owner, Decoder ps)
    : owner_(owner), ps_(std::move(ps)) {}

SphinxStream::~SphinxStream() {
  // An utterance left open is dropped; the next stream starts a new one.
  ps_end_utt(ps_.get());
  owner_.give_back(std::move(ps_));
}

}  // namespace

std::optional<std::string> Recognizer::transcribe(std::span<const std::int16_t> samples) {
  auto stream = open_stream();
  if (!stream) return std::nullopt;
  std::string text;
  auto add = [&](const std::vector<Hypothesis>& results) {
    for (const auto& h : results) {
      if (!h.final || h.text.empty()) continue;
      if (!text.empty()) text += ' ';
      text += h.text;
    }
  };
  add(stream->feed(samples));
  add(stream->finish());
  return text;
}

std::unique_ptr<Recognizer> make_sphinx_recognizer(std::string model_dir) {
  return std::make_unique<SphinxRecognizer>(std::move(model_dir));
}

}  // namespace qb::voice
