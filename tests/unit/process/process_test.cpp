// Child processes: starting through PATH, output routing, bounded waits and
// background reaping, with real programs.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process/process.hpp"
#include "support.hpp"

namespace vemlo::process {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using speech::testing::eventually;
using speech::testing::group_gone;
using speech::testing::TempDir;
using speech::testing::zombie_children;

TEST(SystemErrorText, DescriptionThenOsErrorNumber) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(Spawn, RefusesNulBeforeStartingAnything) {
  TempDir dir;
  const auto marker = dir.path() / "ran";
  const Args args{"-c", "touch '" + marker.string() + "'", std::string("x\0y", 3)};
  EXPECT_EQ(spawn("sh", args, Output::null_device).error(), kNulByteText);
  EXPECT_EQ(spawn(std::string("sh\0", 3), Args{"-c", "true"}, Output::null_device).error(), kNulByteText);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Spawn, FailedStartGivesSystemErrorText) {
  EXPECT_EQ(spawn("vemlo-no-such-program", {}, Output::null_device).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(spawn("/nonexistent/dir/prog", {}, Output::null_device).error(), "No such file or directory (os error 2)");
  // A script whose interpreter is missing is found, but cannot start.
  TempDir dir;
  const auto script = dir.path() / "broken";
  std::ofstream(script) << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_EQ(spawn(script.string(), {}, Output::null_device).error(), "No such file or directory (os error 2)");
}

TEST(RunWaited, TellsSuccessFromFailure) {
  EXPECT_EQ(run_waited("true", {}, Output::null_device, 5s), Ending::success);
  EXPECT_EQ(run_waited("false", {}, Output::null_device, 5s), Ending::failure);
  EXPECT_EQ(run_waited("sh", Args{"-c", "exit 3"}, Output::null_device, 5s), Ending::failure);
  EXPECT_EQ(run_waited("sh", Args{"-c", "kill -9 $$"}, Output::null_device, 5s), Ending::failure);
  // Arguments arrive as they are, no shell in between.
  EXPECT_EQ(run_waited("test", Args{"a b;$(x)*", "=", "a b;$(x)*"}, Output::null_device, 5s), Ending::success);
}

// Captures what this process's standard output and error receive during fn.
template <class F>
std::string capture_output(const std::filesystem::path& file, F fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  const int sink = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(sink, STDOUT_FILENO);
  ::dup2(sink, STDERR_FILENO);
  ::close(sink);
  fn();
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Output, InheritedOrSentToTheNullDevice) {
  TempDir dir;
  const Args say{"-c", "echo out; echo err >&2"};
  EXPECT_EQ(
      capture_output(dir.path() / "a", [&] { EXPECT_EQ(run_waited("sh", say, Output::inherit, 5s), Ending::success); }),
      "out\nerr\n");
  EXPECT_EQ(capture_output(dir.path() / "b",
                           [&] { EXPECT_EQ(run_waited("sh", say, Output::null_device, 5s), Ending::success); }),
            "");
}

TEST(Spawn, ChildGetsOnlyStandardStreamsAndACleanSignalState) {
  // A descriptor left open without close-on-exec, as a library might.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  const Args no_stray{"-c", "test ! -e /proc/$$/fd/" + std::to_string(stray)};
  EXPECT_EQ(run_waited("sh", no_stray, Output::null_device, 5s), Ending::success);
  ::close(stray);

  // Toolkits often ignore SIGPIPE and block signals on their threads; the child
  // must not inherit either.
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  sigset_t block, old_mask;
  ::sigemptyset(&block);
  ::sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // Standard signals only: glibc's spawn leaves its two internal real-time
  // signals ignored, which nothing outside glibc uses.
  const Args clean{"-c",
                   "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
                   "blk=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status); "
                   "[ $((0x$ign & 0x7fffffff)) -eq 0 ] && [ $((0x$blk)) -eq 0 ]"};
  EXPECT_EQ(run_waited("sh", clean, Output::null_device, 5s), Ending::success);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(WaitFor, GivesUpAtTheLimitAndLeavesTheChildToTheReaper) {
  auto pid = spawn("sleep", Args{"30"}, Output::null_device);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for(*pid, 200ms), Ending::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Still running, not killed by the time-out.
  EXPECT_EQ(::kill(*pid, 0), 0);
  ::kill(*pid, SIGKILL);
  // Once it has ended, the background reaper collects it: its /proc entry goes.
  const auto proc = "/proc/" + std::to_string(*pid);
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(proc); })) << "pid " << *pid << " not reaped";
}

// A leader that notes SIGTERM, and a member of its group that ignores it.
Args stubborn_group(const std::filesystem::path& dir) {
  return {"-c", "trap 'echo term >> \"$0/term\"' TERM; (trap '' TERM; exec sleep 30) & wait; wait", dir.string()};
}

TEST(Run, EndingSendsTermThenKillsTheWholeGroupAndCollectsIt) {
  TempDir dir;
  auto run = start_run("sh", stubborn_group(dir.path()), Output::null_device);
  ASSERT_TRUE(run.has_value()) << run.error();
  const pid_t pgid = run->pid();
  EXPECT_EQ(::getpgid(pgid), pgid) << "leads a group of its own";
  // Let the shell set its trap and start the member before the time-out.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists("/proc/" + std::to_string(pgid) + "/task"); }));
  std::this_thread::sleep_for(300ms);
  process::Run copy = *run;  // copies share the one child
  EXPECT_EQ(copy.wait(100ms), Ending::timed_out);
  EXPECT_TRUE(eventually([&] { return group_gone(pgid); }, 5s)) << "something of group " << pgid << " is left";
  std::ifstream term(dir.path() / "term");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(term), {}), "term\n") << "SIGTERM came first";
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));

  // Ending a run that has ended and been collected touches nothing.
  auto done = start_run("true", {}, Output::null_device);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->wait(5s), Ending::success);
  done->end();
  EXPECT_EQ(done->wait(0ms), Ending::success);
}

TEST(Reaping, DetachedChildrenLeaveNoZombiesAndWaitedRunsKeepTheirStatus) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(start_detached("true", {}, Output::null_device).has_value());
    // Interleaved waited runs still see their own child's status: nothing
    // else reaps it first.
    if (i % 10 == 0) {
      EXPECT_EQ(run_waited("false", {}, Output::null_device, 5s), Ending::failure);
      EXPECT_EQ(run_waited("true", {}, Output::null_device, 5s), Ending::success);
    }
  }
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); })) << zombie_children().size() << " zombies left";
  // Reaping never changes the process-wide SIGCHLD disposition.
  struct sigaction current{};
  ::sigaction(SIGCHLD, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  EXPECT_EQ(current.sa_flags & SA_NOCLDWAIT, 0);
}

// Makes pidfd_open fail with ENOSYS in this process, as on kernels before 5.3.
bool deny_pidfd_open() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Bounded waits and background reaping without pidfds, in a process of its own.
TEST(WithoutPidfd, WaitsAndReapsAllTheSame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto check = [](bool ok, const char* what) {
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            std::exit(1);
          }
        };
        check(deny_pidfd_open(), "seccomp filter");
        check(::syscall(SYS_pidfd_open, ::getpid(), 0) < 0 && errno == ENOSYS, "pidfd_open denied");
        check(run_waited("true", {}, Output::null_device, 5s) == Ending::success, "true succeeds");
        check(run_waited("false", {}, Output::null_device, 5s) == Ending::failure, "false fails");
        auto pid = spawn("sleep", Args{"30"}, Output::null_device);
        check(pid.has_value(), "sleep starts");
        check(wait_for(*pid, 200ms) == Ending::timed_out, "time-out");
        ::kill(*pid, SIGKILL);
        TempDir dir;
        auto run = start_run("sh", stubborn_group(dir.path()), Output::null_device);
        check(run.has_value(), "run starts");
        std::this_thread::sleep_for(300ms);
        run->end();
        check(eventually([&] { return group_gone(run->pid()); }, 5s), "ended run's group gone");
        for (int i = 0; i < 20; ++i) check(start_detached("true", {}, Output::null_device).has_value(), "start");
        const auto proc = "/proc/" + std::to_string(*pid);
        check(eventually([&] { return zombie_children().empty() && !std::filesystem::exists(proc); }),
              "no zombies left");
        std::fprintf(stderr, "all fine\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "all fine");
}

}  // namespace
}  // namespace vemlo::process
