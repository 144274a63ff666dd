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
#include <memory>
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

// Whether the child stays in this process's group or leads one of its own,
// which can then be ended together with everything the child started.
enum class Group { inherit, own };

// Starts `program` (looked up in PATH; a name holding "/" is run as that file)
// with argv = program, args... . The caller owns the child and must wait for
// it or hand it to reap_in_background(). Fails with kNulByteText or the system
// error text of the failed start (an unknown program gives ENOENT's text).
std::expected<pid_t, std::string> spawn(std::string_view program, std::span<const std::string> args, Output output,
                                        Group group = Group::inherit);

// Collects `pid`, a child of this process that nobody else waits for, once it
// ends. Safe from any thread.
void reap_in_background(pid_t pid);

// spawn() followed by reap_in_background(): a child the program never follows.
std::expected<void, std::string> start_detached(std::string_view program, std::span<const std::string> args,
                                                Output output);

enum class Ending {
  success,    // exited with status 0
  failure,    // exited with another status, or was killed by a signal
  timed_out,  // still running at the limit
};

// Waits up to `limit` for the child `pid` to end. On time-out the child is not
// killed, only no longer waited for: it is left to the background reaper.
Ending wait_for(pid_t pid, std::chrono::milliseconds limit);

// How long an ended run is given between SIGTERM and SIGKILL.
inline constexpr std::chrono::milliseconds kEndGrace{500};

// A child leading a process group of its own, collected in the background,
// that can still be waited for or ended. Its group is only ever signalled
// while the child is not yet collected: until then its pid, and so its group
// id, cannot be taken by another process. Copies share the one child.
class Run {
 public:
  struct State;
  explicit Run(std::shared_ptr<State> state) : state_(std::move(state)) {}

  pid_t pid() const;

  // Waits up to `limit` for the child to end. At the limit the run is ended
  // (see end()) and timed_out returned.
  Ending wait(std::chrono::milliseconds limit);

  // SIGTERM to the child's group now and, should anything of it be left,
  // SIGKILL kEndGrace later; the child is then collected. Does nothing once
  // the child has been collected, or when it is already being ended.
  void end();

 private:
  std::shared_ptr<State> state_;
};

// Starts `program` as a Run (see spawn() for the failures).
std::expected<Run, std::string> start_run(std::string_view program, std::span<const std::string> args, Output output);

// start_run() and Run::wait(): a run whose outcome the caller needs, bounded so
// a wedged child can neither hold the caller up for good nor linger after.
std::expected<Ending, std::string> run_waited(std::string_view program, std::span<const std::string> args,
                                              Output output, std::chrono::milliseconds limit);

}  // namespace vemlo::process
