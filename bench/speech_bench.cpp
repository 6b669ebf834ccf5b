// Speech recognition and document extraction, measured in one run (run under taskset to pin
// the cores; bench.py uses two):
//   - the service's recogniser over an espeak-ng corpus (sentences x voices x speeds): word
//     error rate, and real-time factor of one stream fed in 100 ms chunks and of two streams at
//     once, and the time from the end of the audio to the final result;
//   - the other candidate recogniser, when its model can be found;
//   - text extraction of a 10 MiB PDF (134 pages of text with a picture each): the service's
//     extraction (which stops after its text limit) and poppler over every page.
// Prints one JSON object.

#include <cairo-pdf.h>
#include <cairo.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "data/text_extraction.hpp"
#include "voice/audio_decoder.hpp"
#include "voice/recognizer.hpp"
#include "voice/synthesizer.hpp"
#include "word_errors.hpp"

using nlohmann::json;
using qb::testkit::word_edits;
using qb::testkit::words;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kSentences = {
    "Please call me back tomorrow morning.",
    "I would like to book an appointment for next Tuesday.",
    "What time does the office open on Saturday?",
    "My name is John and I need help with my order.",
    "Can you send me the price list by email?",
    "The delivery was late and the box was damaged.",
    "Is there a table for four people tonight?",
    "I want to cancel my subscription today.",
};
const std::vector<const char*> kVoices = {"en-us", "en-us+m3", "en-us+f2"};
const std::vector<int> kSpeeds = {140, 175};
constexpr int kPdfPages = 134;  // about 10 MiB

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

struct Utterance {
  std::string text;
  std::string voice;
  int speed;
  std::vector<std::int16_t> pcm;  // 16 kHz mono
};

struct Run {
  std::string text;
  double busy = 0;      // seconds spent in the recogniser
  double final_at = 0;  // seconds of audio fed when the last words were fixed
};

// Feeds one utterance in 100 ms chunks, as the socket does, with a second of silence after it.
Run recognise(qb::voice::Recognizer& recognizer, const std::vector<std::int16_t>& pcm) {
  Run run;
  auto stream = recognizer.open_stream();
  if (!stream) return run;
  auto audio = pcm;
  audio.insert(audio.end(), qb::voice::kSpeechRate, 0);
  constexpr std::size_t kChunk = qb::voice::kSpeechRate / 10;
  std::size_t fed = 0;
  auto take = [&](const std::vector<qb::voice::Hypothesis>& results) {
    for (const auto& h : results) {
      if (!h.final || h.text.empty()) continue;
      run.final_at = static_cast<double>(fed) / qb::voice::kSpeechRate;
      if (!run.text.empty()) run.text += ' ';
      run.text += h.text;
    }
  };
  for (std::size_t at = 0; at < audio.size(); at += kChunk) {
    auto n = std::min(kChunk, audio.size() - at);
    auto start = Clock::now();
    auto results = stream->feed(std::span<const std::int16_t>(audio.data() + at, n));
    fed += n;
    take(results);
    run.busy += seconds_since(start);
  }
  auto start = Clock::now();
  take(stream->finish());
  run.busy += seconds_since(start);
  return run;
}

json measure_recognizer(qb::voice::Recognizer& recognizer, const std::vector<Utterance>& corpus) {
  // Load the model once before timing.
  { recognizer.open_stream(); }
  std::size_t errors = 0, reference_words = 0;
  double audio = 0, busy = 0;
  std::vector<double> waits;  // end of speech to its final words, in seconds of audio
  json voices = json::object();
  for (const auto& u : corpus) {
    auto run = recognise(recognizer, u.pcm);
    auto ref = words(u.text);
    auto e = word_edits(ref, words(run.text));
    errors += e;
    reference_words += ref.size();
    audio += static_cast<double>(u.pcm.size()) / qb::voice::kSpeechRate + 1;
    busy += run.busy;
    if (run.final_at > 0)
      waits.push_back(run.final_at - static_cast<double>(u.pcm.size()) / qb::voice::kSpeechRate);
    auto key = u.voice + " " + std::to_string(u.speed) + " wpm";
    if (!voices.contains(key)) voices[key] = {{"errors", 0}, {"words", 0}};
    voices[key]["errors"] = voices[key]["errors"].get<int>() + static_cast<int>(e);
    voices[key]["words"] = voices[key]["words"].get<int>() + static_cast<int>(ref.size());
  }
  // Two streams at once, each over the whole corpus.
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (const auto& u : corpus) recognise(recognizer, u.pcm);
    });
  for (auto& t : threads) t.join();
  double parallel = seconds_since(start);
  std::sort(waits.begin(), waits.end());
  auto wait_at = [&](double q) {
    return waits.empty() ? 0.0 : waits[static_cast<std::size_t>(q * (waits.size() - 1))];
  };
  return {{"name", recognizer.name()},
          {"utterances", corpus.size()},
          {"words", reference_words},
          {"wer", static_cast<double>(errors) / static_cast<double>(reference_words)},
          {"audio_seconds", audio},
          {"rtf_one_stream", busy / audio},
          {"rtf_two_streams", parallel / audio},
          {"final_wait_p50", wait_at(0.5)},
          {"final_wait_max", wait_at(1.0)},
          {"by_voice", voices}};
}

std::string ten_mib_pdf() {
  // 134 pages, each with 40 lines of text and a 160x160 picture of noise (incompressible), so
  // that the file is about 10 MiB as scanned-and-typed documents are.
  std::string out;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &out, 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const char* vocabulary[] = {"invoice", "customer", "appointment", "delivery", "service",
                              "payment", "address",  "schedule",    "office",   "contract"};
  for (int page = 0; page < kPdfPages; ++page) {
    for (int line = 0; line < 40; ++line) {
      std::string text = "Page " + std::to_string(page + 1) + ":";
      for (int w = 0; w < 10; ++w) text += std::string(" ") + vocabulary[next() >> 28 & 7];
      cairo_move_to(cr, 40, 60 + line * 15);
      cairo_show_text(cr, text.c_str());
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 160);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(picture));
    for (int i = 0; i < 160 * 160; ++i) pixels[i] = next() >> 8;
    cairo_surface_mark_dirty(picture);
    cairo_set_source_surface(cr, picture, 400, 680);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_surface_destroy(picture);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

json measure_pdf() {
  auto pdf = ten_mib_pdf();
  double service = 1e9, full = 1e9;
  std::size_t service_bytes = 0, full_bytes = 0;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    auto extraction = qb::data::extract_text("pdf", pdf);
    service = std::min(service, seconds_since(start));
    service_bytes = extraction.text.size();

    start = Clock::now();
    std::vector<char> data(pdf.begin(), pdf.end());
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    full_bytes = 0;
    for (int i = 0; doc && i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (page) full_bytes += page->text().to_utf8().size();
    }
    full = std::min(full, seconds_since(start));
  }
  double mib = static_cast<double>(pdf.size()) / (1024 * 1024);
  return {{"pdf_mib", mib},
          {"pages", kPdfPages},
          {"service_seconds", service},
          {"service_text_bytes", service_bytes},
          {"all_pages_seconds", full},
          {"all_pages_text_bytes", full_bytes},
          {"all_pages_mib_per_second", mib / full}};
}

}  // namespace

int main() {
  std::vector<Utterance> corpus;
  for (const auto* voice : kVoices) {
    for (int speed : kSpeeds) {
      for (const auto& text : kSentences) {
        auto wav = qb::voice::synthesize_wav(text, {voice, 50, 50}, speed);
        if (!wav) {
          std::cerr << "espeak-ng failed\n";
          return 1;
        }
        auto decoded = qb::voice::decode_recording(*wav, 60);
        corpus.push_back({text, voice, speed, std::move(decoded.samples)});
      }
    }
  }
  json out;
  auto chosen = qb::voice::make_sphinx_recognizer();
  out["chosen"] = measure_recognizer(*chosen, corpus);
  // The other candidate needs a Whisper model in the layout its C API loads; the npm package
  // named for it ships none (see README, Benchmarks).
  out["other"] = {{"name", "sherpa-onnx (Whisper base)"},
                  {"measured", false},
                  {"reason",
                   "npm sttttsmodels 1.0.4 ships only an install script that downloads the model "
                   "from GitHub (unreachable and not allowed here), in the transformers.js ONNX "
                   "layout, not the one sherpa-onnx's C API loads"}};
  out["pdf"] = measure_pdf();
  std::cout << out.dump() << std::endl;
  return 0;
}
