#pragma once
// Child processes: started by program name through PATH with an argument
// vector (no shell), standard input inherited.
//
// Starting uses posix_spawnp: inside a large GTK + WebKit process it is several
// times cheaper than fork+exec, which has to copy the page tables of the whole
// address space.
//
// Children that nobody waits for are reaped in the background by one reaper
// thread that sleeps in epoll on their pidfds and collects each child, by its
// own pid, as soon as it ends. This needs no running main loop and touches no
// process-wide state: the SIGCHLD disposition and handler are left alone and
// nothing ever calls waitpid(-1), so waited runs here and the child watches of
// GLib or WebKit keep seeing the exit status of their own children. Where
// pidfd_open is missing (kernels before 5.3) a detached thread per child
// blocks in waitpid on that one pid instead.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vemlo::process {

// The operating system's description of errnum, then " (os error N)".
std::string system_error_text(int errnum);

// Refused before any process is started when the program name or an argument
// holds a NUL character.
inline constexpr std::string_view kNulByteText = "nul byte found in provided data";

// Where the child's standard output and standard error go.
enum class Output { inherit, null_device };

// Starts `program` (looked up in PATH; a name holding "/" is run as that file)
// with argv = program, args... . The caller owns the child and must wait for
// it or hand it to reap_in_background(). Fails with kNulByteText or the system
// error text of the failed start (an unknown program gives ENOENT's text).
std::expected<pid_t, std::string> spawn(std::string_view program, std::span<const std::string> args, Output output);

// Collects `pid`, a child of this process that nobody else waits for, once it
// ends. Safe from any thread.
void reap_in_background(pid_t pid);

// spawn() followed by reap_in_background(): a child the program never follows.
std::expected<void, std::string> start_detached(std::string_view program, std::span<const std::string> args,
                                                Output output);

enum class Ending {
  success,    // exited with status 0
  failure,    // exited with another status, or was killed by a signal
  timed_out,  // still running at the limit; left to the background reaper
};

// Waits up to `limit` for the child `pid` to end. On time-out the child is not
// killed, only no longer waited for.
Ending wait_for(pid_t pid, std::chrono::milliseconds limit);

// spawn() and wait_for(): a run whose outcome the caller needs, bounded so a
// wedged child cannot hold the caller up for good.
std::expected<Ending, std::string> run_waited(std::string_view program, std::span<const std::string> args,
                                              Output output, std::chrono::milliseconds limit);

}  // namespace vemlo::process
