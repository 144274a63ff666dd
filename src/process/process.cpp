#include "process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace vemlo::process {
namespace {

using Clock = std::chrono::steady_clock;

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // Always close-on-exec, so no later child inherits it.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Collects one child by its own pid; never waitpid(-1), which would steal
// other waiters' children.
void collect(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs fn on a new thread with every signal blocked, so process-directed
// signals keep going to the threads that expect them.
template <class F>
bool start_quiet_thread(F fn) {
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  bool started = true;
  try {
    std::thread(std::move(fn)).detach();
  } catch (...) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

Ending ending_of(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ending::success : Ending::failure;
}

}  // namespace

// A Run's child as the reaper sees it. Every field is guarded by runs_mutex.
struct Run::State {
  pid_t pid = -1;
  bool exited = false;     // ended, kept as a zombie until kill_at
  bool collected = false;  // reaped; status holds its wait status
  int status = 0;
  bool ending = false;  // SIGTERM sent to the group
  bool killed = false;  // SIGKILL sent to the group
  Clock::time_point kill_at{};
  bool watched_by_reaper = false;  // set before the child is handed over
};

namespace {

std::mutex runs_mutex;
std::condition_variable runs_changed;

// Reaps the leader of an ended run, first killing what is left of its group
// when it was being ended. Caller holds runs_mutex; the leader has ended.
void collect_run(Run::State& run) {
  if (run.ending && !run.killed) {
    ::kill(-run.pid, SIGKILL);
    run.killed = true;
  }
  while (::waitpid(run.pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  run.collected = true;
  runs_changed.notify_all();
}

// The reaper: one epoll set of pidfds and one thread sleeping on it. Made on
// first use and never destroyed, so it cannot go away under the thread at exit.
class Reaper {
 public:
  static Reaper* instance() {
    static Reaper* reaper = [] {
      auto* r = new Reaper;
      if (!r->start()) {
        delete r;
        return static_cast<Reaper*>(nullptr);
      }
      return r;
    }();
    return reaper;
  }

  // Takes ownership of pidfd. A run's child is found by its pid in `runs_`.
  bool watch(pid_t pid, int pidfd, std::shared_ptr<Run::State> run = nullptr) {
    if (run) {
      const std::lock_guard lock(runs_mutex);
      runs_.emplace(pid, std::move(run));
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | static_cast<std::uint32_t>(pidfd);
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, pidfd, &event) == 0) return true;
    const std::lock_guard lock(runs_mutex);
    runs_.erase(pid);
    return false;
  }

  // A run's kill time was set: the loop recomputes how long it may sleep.
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

 private:
  static constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};

  bool start() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return false;
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    if (wake_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event) != 0 ||
        !start_quiet_thread([this] { loop(); })) {
      if (wake_fd_ >= 0) ::close(wake_fd_);
      ::close(epoll_fd_);
      return false;
    }
    return true;
  }

  // Milliseconds until the next SIGKILL is due, -1 when none is.
  int sleep_limit() {
    const std::lock_guard lock(runs_mutex);
    const auto now = Clock::now();
    int limit = -1;
    for (const auto& [pid, run] : runs_) {
      if (!run->ending || run->killed) continue;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(run->kill_at - now).count();
      const int ms = static_cast<int>(std::clamp<decltype(left)>(left, 0, 1'000'000));
      if (limit < 0 || ms < limit) limit = ms;
    }
    return limit;
  }

  // SIGKILL to the groups whose grace is over; zombies kept for it are reaped.
  void kill_due() {
    const std::lock_guard lock(runs_mutex);
    const auto now = Clock::now();
    for (auto it = runs_.begin(); it != runs_.end();) {
      Run::State& run = *it->second;
      if (run.ending && !run.killed && run.kill_at <= now) {
        ::kill(-run.pid, SIGKILL);
        run.killed = true;
        if (run.exited) {
          collect_run(run);
          it = runs_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }

  // The child `pid` has ended.
  void ended(pid_t pid) {
    {
      const std::lock_guard lock(runs_mutex);
      if (const auto it = runs_.find(pid); it != runs_.end()) {
        Run::State& run = *it->second;
        // Being ended: the zombie keeps the group id from being reused
        // until the rest of the group has had its SIGKILL.
        if (run.ending && !run.killed) {
          run.exited = true;
        } else {
          collect_run(run);
          runs_.erase(it);
        }
        return;
      }
    }
    collect(pid);  // readable pidfd: the child has ended, this does not block
  }

  [[noreturn]] void loop() {
    epoll_event events[16];
    for (;;) {
      const int n = ::epoll_wait(epoll_fd_, events, 16, sleep_limit());
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeKey) {
          std::uint64_t count;
          (void)!::read(wake_fd_, &count, sizeof count);
          continue;
        }
        const auto pid = static_cast<pid_t>(events[i].data.u64 >> 32);
        const auto pidfd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, pidfd, nullptr);
        ::close(pidfd);
        ended(pid);
      }
      kill_due();
    }
  }

  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::map<pid_t, std::shared_ptr<Run::State>> runs_;  // guarded by runs_mutex
};

void reap_with_thread(pid_t pid) {
  // If even a thread can't be had, the child stays a zombie until we exit.
  start_quiet_thread([pid] { collect(pid); });
}

// Hands a child, and its pidfd when there is one (-1 otherwise), to the reaper.
void hand_over(pid_t pid, int pidfd) {
  if (pidfd >= 0) {
    if (Reaper* reaper = Reaper::instance(); reaper && reaper->watch(pid, pidfd)) return;
    ::close(pidfd);
  }
  reap_with_thread(pid);
}

// Without the reaper: a thread waits for the run's child to end without
// reaping it (so its group id stays reserved), then collects it.
void watch_run_with_thread(const std::shared_ptr<Run::State>& run) {
  start_quiet_thread([run] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(run->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::unique_lock lock(runs_mutex);
    if (run->ending && !run->killed) {
      runs_changed.wait_until(lock, run->kill_at, [&] { return run->killed; });
    }
    collect_run(*run);
  });
}

// Without the reaper, the SIGKILL after the grace comes from a thread too.
void kill_later_with_thread(const std::shared_ptr<Run::State>& run) {
  start_quiet_thread([run] {
    std::unique_lock lock(runs_mutex);
    runs_changed.wait_until(lock, run->kill_at, [&] { return run->collected; });
    if (!run->collected && !run->killed) {
      ::kill(-run->pid, SIGKILL);
      run->killed = true;
      runs_changed.notify_all();
    }
  });
}

Ending reap_now(pid_t pid) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return got == pid ? ending_of(status) : Ending::failure;
}

// Without pidfds: poll waitpid with a short, growing pause.
Ending wait_by_polling(pid_t pid, Clock::time_point deadline) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return ending_of(status);
    if (got < 0 && errno != EINTR) return Ending::failure;
    const auto now = Clock::now();
    if (now >= deadline) {
      reap_with_thread(pid);
      return Ending::timed_out;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string system_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in buffer.
  const char* description = ::strerror_r(errnum, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(errnum) + ")";
}

std::expected<pid_t, std::string> spawn(std::string_view program, std::span<const std::string> args, Output output,
                                        Group group) {
  if (has_nul(program) || std::any_of(args.begin(), args.end(), has_nul)) {
    return std::unexpected(std::string(kNulByteText));
  }
  const std::string name(program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = 0;
  if (output == Output::null_device) {
    rc = ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets standard input, output and error only: no window-system
  // socket, web-process channel or half-written download leaks into it.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
  // A clean signal state: nothing blocked, and SIGPIPE back to its default
  // even if the toolkit ignores it in this process.
  sigset_t empty, defaults;
  ::sigemptyset(&empty);
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attributes, &empty);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (group == Group::own) {
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags));
  pid_t pid = -1;
  if (rc == 0) rc = ::posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(system_error_text(rc));
  return pid;
}

void reap_in_background(pid_t pid) { hand_over(pid, open_pidfd(pid)); }

std::expected<void, std::string> start_detached(std::string_view program, std::span<const std::string> args,
                                                Output output) {
  auto pid = spawn(program, args, output);
  if (!pid) return std::unexpected(std::move(pid.error()));
  reap_in_background(*pid);
  return {};
}

Ending wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const int pidfd = open_pidfd(pid);
  // No pidfd (an old kernel, or no descriptor left): the same bounded wait by
  // polling. Its first WNOHANG also answers at once for a pid that isn't ours.
  if (pidfd < 0) return wait_by_polling(pid, deadline);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, 1'000'000'000)));
    if (ready > 0) {
      ::close(pidfd);
      return reap_now(pid);
    }
    if (ready == 0) {
      hand_over(pid, pidfd);
      return Ending::timed_out;
    }
    if (errno != EINTR) {
      ::close(pidfd);
      return wait_by_polling(pid, deadline);
    }
  }
}

pid_t Run::pid() const { return state_->pid; }

Ending Run::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(runs_mutex);
  if (!runs_changed.wait_for(lock, limit, [&] { return state_->collected; })) {
    lock.unlock();
    end();
    return Ending::timed_out;
  }
  return ending_of(state_->status);
}

void Run::end() {
  {
    const std::lock_guard lock(runs_mutex);
    if (state_->collected || state_->ending) return;
    // Not collected yet, so the group id is still ours.
    ::kill(-state_->pid, SIGTERM);
    state_->ending = true;
    state_->kill_at = Clock::now() + kEndGrace;
  }
  if (Reaper* reaper = Reaper::instance(); reaper && state_->watched_by_reaper) {
    reaper->wake();
  } else {
    kill_later_with_thread(state_);
  }
}

std::expected<Run, std::string> start_run(std::string_view program, std::span<const std::string> args, Output output) {
  auto pid = spawn(program, args, output, Group::own);
  if (!pid) return std::unexpected(std::move(pid.error()));
  auto state = std::make_shared<Run::State>();
  state->pid = *pid;
  const int pidfd = open_pidfd(*pid);
  if (pidfd >= 0) {
    state->watched_by_reaper = true;
    if (Reaper* reaper = Reaper::instance(); reaper && reaper->watch(*pid, pidfd, state)) return Run(state);
    state->watched_by_reaper = false;
    ::close(pidfd);
  }
  watch_run_with_thread(state);
  return Run(state);
}

std::expected<Ending, std::string> run_waited(std::string_view program, std::span<const std::string> args,
                                              Output output, std::chrono::milliseconds limit) {
  auto run = start_run(program, args, output);
  if (!run) return std::unexpected(std::move(run.error()));
  return run->wait(limit);
}

}  // namespace vemlo::process
