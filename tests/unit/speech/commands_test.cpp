// The speech commands against a recording spd-say stub and the real `which`.
// None of these call tts_available, whose process-wide cache has tests of its
// own in cache_test.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "speech.hpp"
#include "stub_fixture.hpp"

namespace vemlo::speech {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Runs = std::vector<Args>;
using testing::show;
using Clock = std::chrono::steady_clock;

const Args kCancel{"-C"};

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class SpeechCommands : public testing::StubPath {};

TEST_F(SpeechCommands, CancelsThenStartsTheClientWithRateLanguageMarkerAndText) {
  install_stub();
  struct Case {
    std::string text;
    std::optional<std::string> lang;
    std::optional<float> rate;
    Args speak;
  };
  const std::string smile = "\U0001F600";
  const std::vector<Case> cases = {
      {"سلام دنیا", "fa-IR", 1.2f, {"-r", "20", "-l", "fa", "--", "سلام دنیا"}},
      // Absent language and rate; a text that looks like options stays text.
      {"-C --help", std::nullopt, std::nullopt, {"-r", "0", "--", "-C --help"}},
      // Spoken untrimmed; rate below the bounds.
      {"  padded\n", "en_US", 0.05f, {"-r", "-90", "-l", "en", "--", "  padded\n"}},
      {"x", "", 2.5f, {"-r", "100", "-l", "", "--", "x"}},
      {"x", "-IR", 1.015f, {"-r", "1", "-l", "", "--", "x"}},
      // 500 characters, outside the BMP: each counts as one.
      {repeat(smile, 500), "FA-ir", 1.0f, {"-r", "0", "-l", "FA", "--", repeat(smile, 400)}},
  };
  Runs expected;
  for (const auto& c : cases) {
    const auto result = tts_speak(c.text, c.lang, c.rate);
    ASSERT_TRUE(result.has_value()) << result.error();
    expected.push_back(kCancel);
    expected.push_back(c.speak);
    // Each call cancels before it speaks; wait for its utterance so the next
    // call's cancel is logged after it.
    const Runs got = runs_when(expected.size());
    ASSERT_EQ(got, expected) << "after speaking " << show({c.text})
                             << "\nlast run: " << (got.empty() ? "none" : show(got.back()));
  }
}

TEST_F(SpeechCommands, BlankTextRunsNothing) {
  install_stub();
  for (const std::string& text :
       std::vector<std::string>{"", "   ", " \t\r\n\v\f", "\u3000\u00A0\u2028\u205F", repeat(" ", 400) + "words"}) {
    const auto result = tts_speak(text, "fa-IR", 1.0f);
    EXPECT_TRUE(result.has_value()) << show({text}) << ": " << result.error();
  }
  // A stop afterwards is the first thing the client ever sees.
  tts_stop();
  EXPECT_EQ(runs_when(1), Runs{kCancel});
}

TEST_F(SpeechCommands, NulInTextOrLanguagePrefixFailsAfterTheCancel) {
  install_stub();
  using namespace std::string_literals;
  EXPECT_EQ(tts_speak("a\0b"s, std::nullopt, std::nullopt).error(), process::kNulByteText);
  EXPECT_EQ(runs(), Runs{kCancel});
  EXPECT_EQ(tts_speak("ok", "f\0a-IR"s, std::nullopt).error(), process::kNulByteText);
  EXPECT_EQ(runs(), (Runs{kCancel, kCancel}));
  // Past the separator the NUL is not passed on, so nothing fails.
  ASSERT_TRUE(tts_speak("ok", "fa-\0IR"s, std::nullopt).has_value());
  EXPECT_EQ(runs_when(4), (Runs{kCancel, kCancel, kCancel, {"-r", "0", "-l", "fa", "--", "ok"}}));
}

TEST_F(SpeechCommands, MissingClientMeansNoBackendAndQuietStop) {
  EXPECT_EQ(tts_speak("hello", "fa-IR", 1.0f).error(), kNoBackendText);
  // The probe comes before the blank test.
  EXPECT_EQ(tts_speak("   ", std::nullopt, std::nullopt).error(), kNoBackendText);
  tts_stop();
  EXPECT_TRUE(runs().empty());
  // Installed now: the very next call finds it, nothing is cached.
  install_stub();
  ASSERT_TRUE(tts_speak("hello", std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(runs_when(2), (Runs{kCancel, {"-r", "0", "--", "hello"}}));
}

TEST_F(SpeechCommands, FailingCancelIsIgnored) {
  install_stub();
  ::setenv("SPD_STUB_CANCEL_STATUS", "1", 1);
  ASSERT_TRUE(tts_speak("still spoken", std::nullopt, 1.5f).has_value());
  EXPECT_EQ(runs_when(2), (Runs{kCancel, {"-r", "50", "--", "still spoken"}}));
}

TEST_F(SpeechCommands, ClientThatCannotStartGivesTheSystemErrorText) {
  // Found by `which`, but its interpreter is missing.
  install_script("#!/nonexistent/interpreter\n");
  EXPECT_EQ(tts_speak("hello", std::nullopt, std::nullopt).error(), process::system_error_text(ENOENT));
  tts_stop();  // the cancel can't start either: ignored
}

TEST_F(SpeechCommands, WedgedCancelIsGivenUpAndTheUtteranceStillStarts) {
  install_stub();
  ::setenv("SPD_STUB_CANCEL_SLEEP", "60", 1);
  auto start = Clock::now();
  ASSERT_TRUE(tts_speak("through", std::nullopt, std::nullopt).has_value());
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, kWaitLimit - 50ms);
  EXPECT_LT(waited, kWaitLimit + 3s);
  EXPECT_EQ(runs_when(2), (Runs{kCancel, {"-r", "0", "--", "through"}}));

  start = Clock::now();
  tts_stop();
  waited = Clock::now() - start;
  EXPECT_LT(waited, kWaitLimit + 3s);
}

TEST_F(SpeechCommands, ManyUtterancesLeaveNoZombies) {
  install_stub();
  constexpr std::size_t kCalls = 50;
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(tts_speak("utterance " + std::to_string(i), std::nullopt, std::nullopt).has_value());
  }
  EXPECT_EQ(runs_when(2 * kCalls).size(), 2 * kCalls);
  EXPECT_TRUE(testing::eventually([] { return testing::zombie_children().empty(); }))
      << testing::zombie_children().size() << " zombies left";
}

}  // namespace
}  // namespace vemlo::speech
