// tts_available keeps its first answer for the life of the process, while
// tts_speak and tts_stop probe on every call. Each test needs a process of its
// own (ctest runs each one separately).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "program/speech/speech.hpp"
#include "stub_fixture.hpp"

namespace vemlo::speech {
namespace {

using Runs = std::vector<std::vector<std::string>>;

class AvailabilityCache : public testing::StubPath {
 protected:
  void SetUp() override {
    static int tests_in_this_process = 0;
    if (++tests_in_this_process > 1) {
      GTEST_SKIP() << "needs a fresh process: run it through ctest or alone with --gtest_filter";
    }
    StubPath::SetUp();
  }
};

TEST_F(AvailabilityCache, AbsentAtFirstCallStaysAbsentWhileSpeakFindsTheNewClient) {
  EXPECT_FALSE(tts_available());
  EXPECT_EQ(tts_speak("hello", std::nullopt, std::nullopt).error(), kNoBackendText);
  tts_stop();
  EXPECT_TRUE(runs().empty());

  install_stub();
  EXPECT_FALSE(tts_available());
  ASSERT_TRUE(tts_speak("hello", "de", std::nullopt).has_value());
  EXPECT_EQ(runs_when(2), (Runs{{"-C"}, {"-r", "0", "-l", "de", "--", "hello"}}));
  tts_stop();
  EXPECT_EQ(runs_when(3).back(), std::vector<std::string>{"-C"});
}

TEST_F(AvailabilityCache, PresentAtFirstCallStaysPresentAfterRemoval) {
  install_stub();
  EXPECT_TRUE(tts_available());
  remove_stub();
  EXPECT_TRUE(tts_available());
  EXPECT_EQ(tts_speak("hello", std::nullopt, std::nullopt).error(), kNoBackendText);
  tts_stop();
  EXPECT_TRUE(runs().empty());
}

}  // namespace
}  // namespace vemlo::speech
