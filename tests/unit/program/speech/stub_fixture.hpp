#pragma once
// A private PATH holding the real `which` and, when installed, the recording
// spd-say stub (or a stand-in of the test's making).
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace vemlo::speech::testing {

class StubPath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    const std::string which = find_program("which");
    ASSERT_FALSE(which.empty()) << "`which` not found on PATH";
    std::filesystem::create_directories(bin());
    std::filesystem::create_symlink(which, bin() / "which");
    ::setenv("PATH", bin().c_str(), 1);
    ::setenv("SPD_STUB_LOG", log().c_str(), 1);
    ::unsetenv("SPD_STUB_CANCEL_SLEEP");
    ::unsetenv("SPD_STUB_CANCEL_STATUS");
    ::unsetenv("SPD_STUB_HANG");
    set_up_ = true;
  }

  void TearDown() override {
    if (!set_up_) return;
    // Stubs left sleeping by a wedge test; the background reaper collects them.
    for (const pid_t child : children()) ::kill(child, SIGKILL);
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path log() const { return dir_.path() / "spd-say.log"; }

  void install_stub() { std::filesystem::create_symlink(VEMLO_STUB_SPD_SAY, bin() / "spd-say"); }
  void remove_stub() { std::filesystem::remove(bin() / "spd-say"); }
  void install_script(const std::string& text) {
    std::ofstream(bin() / "spd-say") << text;
    std::filesystem::permissions(bin() / "spd-say", std::filesystem::perms::owner_all);
  }

  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    for (auto& run : read_stub_log(log())) out.push_back(std::move(run.args));
    return out;
  }
  // Waits until at least n runs are logged (the speaking run is not waited for).
  std::vector<std::vector<std::string>> runs_when(std::size_t n) const {
    eventually([&] { return read_stub_log(log()).size() >= n; });
    return runs();
  }

 private:
  TempDir dir_;
  std::string saved_path_;
  bool set_up_ = false;
};

}  // namespace vemlo::speech::testing
