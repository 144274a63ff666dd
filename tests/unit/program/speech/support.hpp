#pragma once
// Helpers for the speech tests: private directories, the recording stub's log,
// and a look at this process's children in /proc.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vemlo::speech::testing {

// A fresh directory under the temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One run of the stub: its pid and its arguments (without argv[0]).
struct StubRun {
  pid_t pid = 0;
  std::vector<std::string> args;
};
std::vector<StubRun> read_stub_log(const std::filesystem::path& log);

// Polls `done` every few milliseconds until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Children of this process, and those of them that are zombies.
std::vector<pid_t> children();
std::vector<pid_t> zombie_children();

// No process of the group `pgid` is left running. A member that outlived its
// parent may stay a zombie for a while, until whoever adopted it reaps it.
bool group_gone(pid_t pgid);

// The process groups of this user's running (not zombie) processes whose
// environment holds `entry` ("NAME=value") exactly.
std::set<pid_t> running_groups_with(const std::string& entry);

// The full path of a program found through the current PATH, or "".
std::string find_program(const std::string& name);

// Prints a vector of arguments readably (NUL and control characters escaped).
std::string show(const std::vector<std::string>& args);

}  // namespace vemlo::speech::testing
