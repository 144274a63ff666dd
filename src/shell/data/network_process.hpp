#pragma once
// The engine keeps the pages' website data in its network process: a cookie
// is written as it changes, local storage half a second after a page's change,
// and whatever is still pending when the process's web context goes away, or
// when the program's end closes its connection. Two things can cut that short:
//
// - the program exits while the network process is still writing, and the
//   next start reads the data before it is there, or whoever ended the
//   program ends the rest of its process group a moment later;
// - a signal for the whole process group (a terminal's Ctrl+C, the end of a
//   session) ends the network process at once, before it has written.
//
// So the network process is started with those signals held back (it ends
// when its connection to the program closes, after writing), and the program
// ends only once the network process has ended, or a bound has passed.
#include <signal.h>
#include <sys/types.h>

#include <chrono>

#include "shell/support/unique_fd.hpp"

namespace vemlo::shell::data {

// While it lives, the calling thread holds back SIGTERM, SIGINT and SIGHUP, and
// so does any process the engine starts from it (a signal mask outlives exec;
// signal handlers don't). The signals themselves still reach this program:
// other threads take them, and those that came meanwhile follow at the end.
class HoldEndingSignals {
 public:
  HoldEndingSignals();
  ~HoldEndingSignals();
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;

 private:
  sigset_t previous_{};
};

// The engine's network process, a child of this process, once it runs.
class NetworkProcess {
 public:
  // Finds it among this process's children; an empty watch when none runs.
  static NetworkProcess find();

  explicit operator bool() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Runs the main loop until the process has ended or `bound` has passed;
  // answers whether it ended. An empty watch has nothing to wait for.
  bool wait_for_end(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = 0;
  UniqueFd pidfd_;  // readable once the process has ended
};

}  // namespace vemlo::shell::data
