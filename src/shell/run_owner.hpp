#pragma once
// Which run of a program a file belongs to: the pid and the process's start
// time in clock ticks after boot, so that a file can be told from one of a run
// that is still going even when the pid has been reused since.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vemlo::shell {

struct RunOwner {
  pid_t pid = 0;
  unsigned long long start = 0;
  bool operator==(const RunOwner&) const = default;
};

// Start time of a running process (field 22 of /proc/PID/stat), or nullopt.
std::optional<unsigned long long> process_start(pid_t pid);

// This process, as a RunOwner (start 0 where /proc can't be read).
RunOwner this_run();

// Whether the run is this one or another that is still going.
bool is_running(const RunOwner& owner);

// "PID-START", and back; nullopt for anything else.
std::string owner_tag(const RunOwner& owner);
std::optional<RunOwner> parse_owner_tag(std::string_view tag);

}  // namespace vemlo::shell
