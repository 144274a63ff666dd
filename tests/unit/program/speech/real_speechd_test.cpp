// The real path: tts_speak through the real spd-say to a real speech-dispatcher
// with the espeak-ng module, speaking into ALSA's null device, all in private
// directories. The daemon's log tells what it was given and that it spoke.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <glib.h>

#include "process/process.hpp"
#include "program/speech/read_aloud.hpp"
#include "program/speech/speech.hpp"
#include "support.hpp"

namespace vemlo::speech {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RealSpeechDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"spd-say", "speech-dispatcher", "which"}) {
      if (testing::find_program(program).empty()) {
        GTEST_SKIP() << program
                     << " is not installed (Debian packages speech-dispatcher, "
                        "speech-dispatcher-espeak-ng); skipping the real speech test";
      }
    }
    if (!fs::exists("/usr/lib/speech-dispatcher-modules/sd_espeak-ng")) {
      GTEST_SKIP() << "speech-dispatcher's espeak-ng module is not installed "
                      "(speech-dispatcher-espeak-ng); skipping the real speech test";
    }
    const fs::path root = dir_.path();
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    fs::create_directories(root / "config" / "speech-dispatcher");
    // LogLevel 5 makes the daemon log every message it queues and speaks.
    std::ofstream(root / "config" / "speech-dispatcher" / "speechd.conf")
        << "AudioOutputMethod \"alsa\"\n"
           "AudioALSADevice \"null\"\n"
           "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
           "DefaultModule espeak-ng\n"
           "LogLevel 5\n";
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "SPEECHD_ADDRESS"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::unsetenv("SPEECHD_ADDRESS");
    // The daemon is started here, and waited for until it takes connections,
    // rather than by the first client. A client that starts it gives up on it
    // after the cancel's wait bound, and a slow start (a cold disk, a busy
    // machine) then lets the speaking client find it half up: refused as
    // "already running", it drops the text.
    const std::string spawn[] = {"--spawn"};
    const auto started = process::run_waited("speech-dispatcher", spawn, process::Output::null_device, 60s);
    ASSERT_TRUE(started && *started == process::Ending::success) << "speech-dispatcher --spawn failed";
  }

  // Stops the daemon that spd-say started for us (it would linger a while).
  void TearDown() override {
    const fs::path pid_file = run_dir() / "pid" / "speech-dispatcher.pid";
    if (fs::exists(pid_file)) {
      const pid_t pid = static_cast<pid_t>(std::strtol(slurp(pid_file).c_str(), nullptr, 10));
      if (pid > 0 && ::kill(pid, SIGTERM) == 0) {
        if (!testing::eventually([&] { return ::kill(pid, 0) != 0; }, 5s)) ::kill(pid, SIGKILL);
      }
    }
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  fs::path run_dir() const { return dir_.path() / "run" / "speech-dispatcher"; }
  std::string daemon_log() const { return slurp(run_dir() / "log" / "speech-dispatcher.log"); }

 private:
  testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RealSpeechDispatcher, SpeaksWhatTtsSpeakSends) {
  ASSERT_TRUE(tts_available());
  const std::string text = "vemlo speech check, one two three";
  const auto result = tts_speak(text, "en-GB", 1.5f);
  ASSERT_TRUE(result.has_value()) << result.error();

  // Queued with our text, then played by the module to its end.
  std::string queued = "Queueing message |";
  queued.append(text).append("|");
  EXPECT_TRUE(testing::eventually([&] { return daemon_log().find(queued) != std::string::npos; }, 20s))
      << "the daemon never queued the text; its log:\n"
      << daemon_log();
  EXPECT_TRUE(testing::eventually([&] { return daemon_log().find("702 END") != std::string::npos; }, 20s))
      << "the module never finished speaking; its log:\n"
      << daemon_log();
  const std::string log = daemon_log();
  EXPECT_NE(log.find("SET SELF RATE 50"), std::string::npos) << log;
  EXPECT_NE(log.find("SET SELF LANGUAGE en"), std::string::npos) << log;

  // A stop reaches the daemon as one more cancel (tts_speak sent the first).
  const auto cancels = [&] {
    const std::string now = daemon_log();
    std::size_t count = 0;
    for (auto at = now.find("CANCEL ALL"); at != std::string::npos; at = now.find("CANCEL ALL", at + 1)) ++count;
    return count;
  };
  const std::size_t before = cancels();
  EXPECT_GE(before, 1u);
  tts_stop();
  EXPECT_TRUE(testing::eventually([&] { return cancels() > before; }, 10s)) << daemon_log();
}

// Read aloud through the real client: each utterance is queued, spoken to
// its end, and only then the next; the reading is over once the last is.
TEST_F(RealSpeechDispatcher, ReadAloudSpeaksEachUtteranceToItsEnd) {
  const std::string text = "vemlo read aloud check. second sentence.";
  read_aloud::read(text, "en-GB");
  ASSERT_TRUE(read_aloud::reading());
  EXPECT_TRUE(testing::eventually(
      [] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return !read_aloud::reading();
      },
      30s))
      << daemon_log();
  const std::string log = daemon_log();
  std::string queued = "Queueing message |";
  queued.append(text).append("|");
  EXPECT_NE(log.find(queued), std::string::npos) << log;
  EXPECT_NE(log.find("702 END"), std::string::npos) << log;
  EXPECT_NE(log.find("SET SELF LANGUAGE en"), std::string::npos) << log;
}

}  // namespace
}  // namespace vemlo::speech
