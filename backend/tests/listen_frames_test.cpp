// The speech socket's frames from a stream's results: which results become frames, when an
// utterance counts as ended, and the Results shape the client reads.

#include <gtest/gtest.h>

#include "voice/listen_frames.hpp"

namespace qb::voice {
namespace {

using nlohmann::json;

// "R:text" is a partial, "F:text" a final without a pause, "P:text" a final at a pause; "U" an
// UtteranceEnd; frames are joined with "|".
std::string shorthand(const std::vector<json>& frames) {
  std::string out;
  for (const auto& f : frames) {
    if (!out.empty()) out += '|';
    if (f["type"] == "UtteranceEnd") {
      out += "U";
      continue;
    }
    out += !f["is_final"].get<bool>() ? "R:" : f["speech_final"].get<bool>() ? "P:" : "F:";
    out += f["channel"]["alternatives"][0]["transcript"].get<std::string>();
  }
  return out;
}

TEST(ListenFrames, ResultsBecomeFramesAndOpenWordsEndTheUtterance) {
  struct Case {
    const char* what;
    std::vector<Hypothesis> results;
    std::string frames;  // after end()
  };
  std::vector<Case> cases = {
      {"partials then a pause",
       {{"hello", false}, {"hello there", false}, {"hello there", true, true}},
       "R:hello|R:hello there|P:hello there"},
      {"noise: empty partial and empty final", {{"", false}, {"", true, true}}, ""},
      {"long speech cut without a pause, then the pause closes it empty",
       {{"one two", true, false}, {"", true, true}},
       "F:one two|P:"},
      {"audio ends after words no pause closed", {{"one two", true, false}}, "F:one two|U"},
      {"an empty cut adds nothing", {{"", true, false}}, ""},
  };
  for (const auto& c : cases) {
    ListenFrames frames;
    auto out = frames.results(c.results);
    auto tail = frames.end();
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_EQ(shorthand(out), c.frames) << c.what;
  }
}

TEST(ListenFrames, ResultsCarryTheFieldsTheClientReads) {
  ListenFrames frames;
  auto out = frames.results({{"call me back", true, true, 1.25, 2.5}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["type"], "Results");
  EXPECT_EQ(out[0]["channel"]["alternatives"][0]["transcript"], "call me back");
  EXPECT_EQ(out[0]["is_final"], true);
  EXPECT_EQ(out[0]["speech_final"], true);
  EXPECT_DOUBLE_EQ(out[0]["start"].get<double>(), 1.25);
  EXPECT_DOUBLE_EQ(out[0]["duration"].get<double>(), 1.25);
  EXPECT_EQ(ListenFrames::error("bad")["type"], "Error");
}

}  // namespace
}  // namespace qb::voice
