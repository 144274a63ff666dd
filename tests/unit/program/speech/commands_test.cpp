// The speech commands against a recording spd-say stub and the real `which`.
// None of these call tts_available, whose process-wide cache has tests of its
// own in cache_test.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process/process.hpp"
#include "program/speech/speech.hpp"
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

// Only ASCII letters reach the client as a language; anything else could
// add lines to speech-dispatcher's protocol and is spoken without one.
TEST_F(SpeechCommands, LanguageReachesTheClientOnlyAsAsciiLetters) {
  install_stub();
  struct Case {
    std::string lang;
    std::optional<std::string> sent;  // the "-l" argument, or none at all
  };
  const std::vector<Case> cases = {
      {"fa-IR", "fa"},
      {"en", "en"},
      {"zh_Hant", "zh"},
      {"Tlh-x", "Tlh"},
      // Empty: nothing that could be a command; passed on as it stands.
      {"", ""},
      {"-IR", ""},
      {"en\r\nSET all VOLUME ", std::nullopt},
      {"en\rSET SELF RATE 100-x", std::nullopt},
      {"en\n", std::nullopt},
      {"e n-US", std::nullopt},
      {"en;x", std::nullopt},
      {"e.n-US", std::nullopt},
      {"en1", std::nullopt},
      {"fa\t", std::nullopt},
      {"f\u00e4-DE", std::nullopt},
      {"\u0641\u0627-IR", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  Runs expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(tts_speak("x", c.lang, std::nullopt).has_value()) << show({c.lang});
    Args speak{"-r", "0"};
    if (c.sent) speak.insert(speak.end(), {"-l", *c.sent});
    speak.insert(speak.end(), {"--", "x"});
    expected.push_back(kCancel);
    expected.push_back(speak);
    const Runs got = runs_when(expected.size());
    ASSERT_EQ(got, expected) << "lang " << show({c.lang})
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

// Against a service that never answers, every run hangs: each cancel is ended
// at its wait bound, each speaking run when the next call comes, and with
// them whatever they started.
TEST_F(SpeechCommands, HungServiceLeavesAtMostTheOneSpeakingRun) {
  install_stub();
  ::setenv("SPD_STUB_HANG", "60", 1);
  constexpr std::size_t kCalls = 5;
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(tts_speak("call " + std::to_string(i), std::nullopt, std::nullopt).has_value());
  }
  // Every process of this test's stub runs still running, by its group: on a
  // busy machine a run may be ended before it gets as far as the log, so they
  // are found by the log path in their environment instead.
  const std::string marker = "SPD_STUB_LOG=" + log().string();
  const Args last{"-r", "0", "--", "call " + std::to_string(kCalls - 1)};
  ASSERT_TRUE(testing::eventually([&] {
    const auto logged = testing::read_stub_log(log());
    return !logged.empty() && logged.back().args == last;
  }));
  const pid_t last_group = testing::read_stub_log(log()).back().pid;
  EXPECT_TRUE(testing::eventually([&] { return testing::running_groups_with(marker) == std::set<pid_t>{last_group}; }))
      << testing::running_groups_with(marker).size() << " groups left running";

  tts_stop();
  EXPECT_TRUE(testing::eventually([&] { return testing::running_groups_with(marker).empty(); }))
      << testing::running_groups_with(marker).size() << " groups left running after the stop";
  EXPECT_TRUE(testing::eventually([] { return testing::zombie_children().empty(); }));
}

TEST_F(SpeechCommands, ManyUtterancesLeaveNoZombies) {
  install_stub();
  constexpr std::size_t kCalls = 50;
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(tts_speak("utterance " + std::to_string(i), std::nullopt, std::nullopt).has_value());
  }
  // A speaking run still going when the next call comes is ended, so on a
  // busy machine not every utterance gets as far as the log; the last does.
  const Args last{"-r", "0", "--", "utterance " + std::to_string(kCalls - 1)};
  EXPECT_TRUE(testing::eventually([&] {
    const Runs got = runs();
    return !got.empty() && got.back() == last;
  }));
  EXPECT_TRUE(testing::eventually([] { return testing::zombie_children().empty(); }))
      << testing::zombie_children().size() << " zombies left";
}

}  // namespace
}  // namespace vemlo::speech
