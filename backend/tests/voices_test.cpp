// /app/voices: the ten presets spoken as WAV, speeds, the caller's own text, and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "domain/voices.hpp"
#include "test_support.hpp"

namespace qb::test {
namespace {

// A default Wav has ok false and zero for everything else, so a refused parse fails the length
// comparisons even where a test does not look at ok.
struct Wav {
  bool ok = false;
  int channels = 0, bits = 0, rate = 0;
  std::size_t samples = 0;
  double seconds = 0, rms = 0;
};

// Reads an unsigned little-endian number of up to four bytes, going from the last byte down so
// that the first ends up lowest: bytes 80 3E give 0x3E80, which is 16000. Nothing here checks the
// range, so the caller must know that at + bytes lies inside b.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // The cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise be
  // sign-extended and overwrite the bits already gathered.
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Accepts only the plain layout with a 44-byte header, PCM format tag 1 and the data chunk at
// offset 36. Both stored sizes must agree with the real length, so a truncated answer or one with
// trailing bytes is not ok.
Wav parse_wav(const std::string& b) {
  Wav w;
  // The length test comes first because the later ones read fixed offsets up to byte 43. The RIFF
  // size leaves out its own first 8 bytes, the data size the whole header.
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
      b.compare(36, 4, "data") != 0 || le(b, 20, 2) != 1 || le(b, 4, 4) != b.size() - 8 ||
      le(b, 40, 4) != b.size() - 44) {
    return w;
  }
  w.channels = static_cast<int>(le(b, 22, 2));
  w.rate = static_cast<int>(le(b, 24, 4));
  w.bits = static_cast<int>(le(b, 34, 2));
  // Takes two bytes per sample and one channel. The bit depth and channel count are not checked
  // here, so seconds is right only for 16-bit mono, which the preset test expects separately.
  w.samples = (b.size() - 44) / 2;
  double sum = 0;
  for (std::size_t i = 0; i < w.samples; ++i) {
    // The cast brings back the sign: 0xFFFF becomes -1, not 65535, which would make near silence
    // look loud.
    auto s = static_cast<std::int16_t>(le(b, 44 + 2 * i, 2));
    sum += double(s) * s;
  }
  // A header with no samples still parses as ok, with rms 0; this and the rate check below avoid
  // dividing by zero.
  w.rms = w.samples ? std::sqrt(sum / double(w.samples)) : 0;
  w.seconds = w.rate ? double(w.samples) / w.rate : 0;
  w.ok = true;
  return w;
}

// Preset names hold spaces, so both values are encoded before they go into the target.
std::string query(std::string_view voice, std::string_view speed) {
  return "/app/voices?voice=" + text::url_encode(voice) + "&speed=" + text::url_encode(speed);
}

TEST(Voices, EveryPresetSpeaksThePreviewInItsOwnWay) {
  Harness h;
  std::string token = h.verified_account("voice@example.com");
  std::set<std::string> distinct;
  for (auto preset : domain::kVoicePresets) {
    SCOPED_TRACE(std::string(preset));
    auto a = h.get(query(preset, "1"), token);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.header("Content-Type"), "audio/wav");
    auto wav = parse_wav(a.raw);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_GE(wav.rate, 16000);
    EXPECT_GT(wav.seconds, 2.0);  // a whole sentence, not a click
    EXPECT_GT(wav.rms, 500.0);    // and not silence
    // Whole answers are kept, so two presets giving identical bytes would leave the set smaller
    // than the preset list.
    distinct.insert(a.raw);
  }
  EXPECT_EQ(distinct.size(), domain::kVoicePresets.size());
}

TEST(Voices, SpeedsAndTheCallersText) {
  Harness h;
  std::string token = h.verified_account("voice@example.com");
  // Slow is longer than Normal, which is longer than Fast. Older names map as stored ones do.
  double slow = parse_wav(h.get(query("Male British", "0.9"), token).raw).seconds;
  double normal = parse_wav(h.get(query("Male British", "1"), token).raw).seconds;
  double fast = parse_wav(h.get(query("Male British", "1.1"), token).raw).seconds;
  // If length goes with the inverse of speed, 0.9 takes about 1.11 times as long as 1, and 1 takes
  // 1.1 times as long as 1.1. A 5% margin stays below both ratios but well above a difference of a
  // few samples.
  EXPECT_GT(slow, normal * 1.05);
  EXPECT_GT(normal, fast * 1.05);
  EXPECT_EQ(h.get(query("Male British", "Fast"), token).raw,
            h.get(query("Male British", "1.1"), token).raw);
  EXPECT_EQ(h.get(query("Male Filipino", "1"), token).raw,
            h.get(query("Male Indian", "1"), token).raw);

  // GET speaks the preview, POST the text in the body. The query alone is enough to choose the
  // voice and speed, as the posts in the later tests show.
  auto say = [&](const std::string& text) {
    return h.post(query("Female Irish", "1"),
                  {{"voice", "Female Irish"}, {"speed", "1"}, {"text", text}}, token);
  };
  auto short_text = say("  Hello.  ");
  ASSERT_EQ(short_text.status, 200) << short_text.raw;
  EXPECT_EQ(short_text.header("Content-Type"), "audio/wav");
  auto long_text =
      say(std::string(
              "Your table for four is booked for Friday at seven, and we will send a reminder ") +
          "on Thursday afternoon. Is there anything else I can help with?");
  ASSERT_EQ(long_text.status, 200);
  // One word against 27, so a factor of three leaves plenty of room for pauses and padding.
  EXPECT_GT(parse_wav(long_text.raw).seconds, parse_wav(short_text.raw).seconds * 3);
  // Markup is read as text, never as speech markup.
  EXPECT_EQ(say("<audio src=\"/etc/passwd\"/> [[h@l@U]]").status, 200);
  // 500 characters is the longest text accepted; the next test has 501 refused.
  EXPECT_EQ(say(std::string(500, 'a')).status, 200);
}

TEST(Voices, RefusesBadChoicesAndTexts) {
  Harness h;
  std::string token = h.verified_account("voice@example.com");
  // Each target has one thing wrong, so the code names the part at fault. Matching is
  // case-sensitive: "Fast" is accepted above, "fast" is not. A missing speed and an empty one are
  // refused alike.
  struct Case {
    const char* target;
    const char* code;
  } gets[] = {
      {"/app/voices?speed=1", "INVALID_VOICE"},
      {"/app/voices?voice=Robot&speed=1", "INVALID_VOICE"},
      {"/app/voices?voice=female%20american&speed=1", "INVALID_VOICE"},
      {"/app/voices?voice=custom%3Amine&speed=1", "INVALID_VOICE"},
      {"/app/voices?voice=Female%20American", "INVALID_SPEED"},
      {"/app/voices?voice=Female%20American&speed=2", "INVALID_SPEED"},
      {"/app/voices?voice=Female%20American&speed=", "INVALID_SPEED"},
      {"/app/voices?voice=Female%20American&speed=fast", "INVALID_SPEED"},
  };
  for (const auto& c : gets) {
    SCOPED_TRACE(c.target);
    auto a = h.get(c.target, token);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["code"], c.code);
    EXPECT_FALSE(a.body.value("message", "").empty());
  }
  std::string q = query("Female American", "1");
  // A missing, blank or overlong text is INVALID_TEXT, while a text of the wrong JSON type is
  // VALIDATION_ERROR.
  struct Body {
    json body;
    const char* code;
  } posts[] = {
      {{{"text", ""}}, "INVALID_TEXT"},     {{{"text", " \n\t "}}, "INVALID_TEXT"},
      {json::object(), "INVALID_TEXT"},     {{{"text", std::string(501, 'a')}}, "INVALID_TEXT"},
      {{{"text", 42}}, "VALIDATION_ERROR"},
  };
  for (const auto& c : posts) {
    SCOPED_TRACE(c.body.dump().substr(0, 40));
    auto a = h.post(q, c.body, token);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["code"], c.code);
    EXPECT_FALSE(a.body.value("message", "").empty());
  }
  // The same query is accepted with a token, so the missing token is the only reason for these
  // refusals.
  EXPECT_EQ(h.get(q).status, 401);
  EXPECT_EQ(h.post(q, {{"text", "Hi"}}).status, 401);
}

TEST(Voices, ParallelRequestsAreSpokenOneAtATime) {
  // The engine is not thread-safe; interleaved syntheses would mix samples of two texts into
  // one answer. (Its output varies by a few samples from run to run, so lengths are compared.)
  Harness h;
  std::string token = h.verified_account("voice@example.com");
  json body = {{"text", "Thanks for calling, how can I help?"}};
  double expected = parse_wav(h.post(query("Male Australian", "1.1"), body, token).raw).seconds;
  // A failed parse would give 0 here, and the comparison below would then have no tolerance at
  // all.
  ASSERT_GT(expected, 1.0);
  // Sized before any thread starts and never resized, so each thread can write its own slot
  // without a lock.
  std::vector<Answer> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop variable moves on while the threads run.
    threads.emplace_back([&, i] {
      // Half ask for another voice and text at the same time.
      if (i % 2)
        h.post(query("Female Indian", "0.9"), {{"text", std::string(40, 'o') + " and on"}}, token);
      got[i] = h.post(query("Male Australian", "1.1"), body, token);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : got) {
    ASSERT_EQ(a.status, 200);
    auto wav = parse_wav(a.raw);
    ASSERT_TRUE(wav.ok);
    EXPECT_NEAR(wav.seconds, expected, expected * 0.05);
    EXPECT_GT(wav.rms, 500.0);
  }
}

}  // namespace
}  // namespace qb::test
