/*
 * Gives the speech tests private directories, a parser for the stub's log, a polling wait, and
 * looks at processes through /proc. The process checks share one reader of /proc/<pid>/stat, and a
 * process that ends between the directory listing and that read is passed over instead of raising
 * an error. No state is kept between calls, so an answer is a snapshot; a change that takes time
 * is caught by asking again inside the polling wait.
 */
#include "support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace vemlo::speech::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vemlo-speech-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in this buffer, so the path is known only
  // after the call.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error_code reports a failed removal there; a filesystem_error leaving a
  // destructor would end the test program.
  fs::remove_all(path_, ignored);
}

std::vector<StubRun> read_stub_log(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Only a field closed by its NUL counts, so unended bytes at the end are dropped. "12", "1",
  // "-C", each with its NUL, give one run with pid 12 and the argument "-C". An empty argument
  // stays as an empty field.
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(bytes.substr(start, end - start));
  }
  std::vector<StubRun> runs;
  for (std::size_t i = 0; i + 1 < fields.size();) {
    StubRun run;
    run.pid = static_cast<pid_t>(std::stol(fields[i]));
    const std::size_t count = std::stoul(fields[i + 1]);
    i += 2;
    for (std::size_t k = 0; k < count && i < fields.size(); ++k) run.args.push_back(fields[i++]);
    runs.push_back(std::move(run));
  }
  return runs;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once, and once more after the
  // last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

namespace {
// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
bool read_stat(const fs::path& stat, char& state, pid_t& ppid, pid_t& pgrp) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
  // counted from the last one: "7 (a) b) S 1 7" leaves " S 1 7".
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  long parent = 0;
  long group = 0;
  if (!(rest >> state >> parent >> group)) return false;
  ppid = static_cast<pid_t>(parent);
  pgrp = static_cast<pid_t>(group);
  return true;
}

std::vector<pid_t> scan(bool zombies_only) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    if (!read_stat(entry.path() / "stat", state, ppid, pgrp) || ppid != self) continue;
    if (!zombies_only || state == 'Z') found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}
}  // namespace

bool group_gone(pid_t pgid) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    // A process whose stat can't be read any more counts as gone.
    if (read_stat(entry.path() / "stat", state, ppid, pgrp) && pgrp == pgid && state != 'Z') return false;
  }
  return true;
}

std::set<pid_t> running_groups_with(const std::string& entry) {
  std::set<pid_t> groups;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    char state = 0;
    pid_t ppid = 0;
    pid_t pgrp = 0;
    if (!read_stat(process.path() / "stat", state, ppid, pgrp) || state == 'Z') continue;
    std::ifstream in(process.path() / "environ", std::ios::binary);
    // Entries in environ are separated by NUL, not by line breaks. A process whose environ can't
    // be opened yields no entries and is left out.
    for (std::string item; std::getline(in, item, '\0');) {
      if (item == entry) {
        groups.insert(pgrp);
        break;
      }
    }
  }
  return groups;
}

std::vector<pid_t> children() { return scan(false); }
std::vector<pid_t> zombie_children() { return scan(true); }

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry stands for the current directory, as in the shell.
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string show(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char c : args[i]) {
      // Without the cast, UTF-8 bytes would be negative where char is signed and would be escaped
      // as control characters. A line feed prints as \x0a.
      if (static_cast<unsigned char>(c) < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
        out += buffer;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace vemlo::speech::testing
