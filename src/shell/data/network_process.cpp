/*
 * Finds the engine's network process through /proc and waits for it to end, and blocks the ending
 * signals around its start. The guard has to be alive when the engine starts the process, as the
 * child inherits the mask of the thread that starts it. Later, find picks the process out among
 * this program's children and opens a descriptor for it where the kernel can; wait_for_end runs
 * the main loop on that descriptor, or polls /proc without one.
 */
#include "shell/data/network_process.hpp"

#include <dirent.h>
#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "shell/support/gobject.hpp"

namespace vemlo::shell::data {
namespace {

constexpr std::string_view kProgramName = "WebKitNetworkProcess";

// Field 4 of /proc/PID/stat, the parent's pid; the name before it stands in
// parentheses and may hold anything.
std::optional<pid_t> parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The last ")" is the one that closes the name, since the name may contain some itself. In "42
  // (a) b) S 7 ...", the parent's pid 7 starts four characters after it.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(close + 4);  // past ") S "
  pid_t parent = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc{}) return std::nullopt;
  return parent;
}

bool runs_network_process(const std::string& pid) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/" + pid + "/exe";
  const ssize_t size = readlink(link.c_str(), target.data(), target.size() - 1);
  if (size <= 0) return false;
  // readlink writes no terminating NUL, so the length comes from its result.
  std::string_view path(target.data(), static_cast<std::size_t>(size));
  return path.substr(path.rfind('/') + 1) == kProgramName;
}

bool has_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  // Gone, or a zombie waiting for the engine to reap it.
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
  return set;
}

}  // namespace

HoldEndingSignals::HoldEndingSignals() {
  const sigset_t set = ending_signals();
  // The old mask is kept, so a signal the caller had already blocked stays blocked afterwards.
  // Masks belong to a thread: the guard must be destroyed on the thread that made it.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

HoldEndingSignals::~HoldEndingSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

NetworkProcess NetworkProcess::find() {
  NetworkProcess found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    // Only the all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Both tests are needed: another program on the same engine has a network process too, and
    // this one has other children.
    if (parent_of(name) != self || !runs_network_process(name)) continue;
    found.pid_ = std::stoi(name);
    // A child can't be replaced by another process under its pid before it
    // is reaped, so the descriptor is surely this one's.
    found.pidfd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, found.pid_, 0)));
    break;
  }
  closedir(proc);
  return found;
}

bool NetworkProcess::wait_for_end(std::chrono::milliseconds bound) {
  // This also covers a process that ended before the call, so no loop is started for it.
  if (pid_ <= 0 || has_ended(pid_)) return true;
  // The callbacks get a pointer to this object on the stack, so none of their sources may outlive
  // the call.
  struct Wait {
    Owned<GMainLoop, g_main_loop_unref> loop{g_main_loop_new(nullptr, FALSE)};
    pid_t pid = 0;
    bool ended = false;
  } wait;
  wait.pid = pid_;
  guint watch = 0;
  if (pidfd_) {
    watch = g_unix_fd_add(
        pidfd_.get(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto& w = *static_cast<Wait*>(data);
          w.ended = true;
          g_main_loop_quit(w.loop.get());
          return G_SOURCE_REMOVE;
        },
        &wait);
  } else {
    // No process descriptors on this kernel: look now and then.
    watch = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto& w = *static_cast<Wait*>(data);
          if (!has_ended(w.pid)) return G_SOURCE_CONTINUE;
          w.ended = true;
          g_main_loop_quit(w.loop.get());
          return G_SOURCE_REMOVE;
        },
        &wait);
  }
  // Leaves ended false, which is how a passed bound turns into the answer false.
  const guint timer = g_timeout_add(
      static_cast<guint>(bound.count()),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<Wait*>(data)->loop.get());
        return G_SOURCE_REMOVE;
      },
      &wait);
  // This loop runs the default context, so the program's other sources there go on being served
  // during the wait.
  g_main_loop_run(wait.loop.get());
  if (!wait.ended) g_source_remove(watch);
  if (wait.ended) g_source_remove(timer);
  return wait.ended;
}

}  // namespace vemlo::shell::data
