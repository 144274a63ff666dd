// The update commands against real files in a private TMPDIR, with real
// child processes: stub installers and a stub xdg-open that record what they
// were given.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "process/process.hpp"
#include "program/update/update.hpp"
#include "support.hpp"

namespace vemlo::update {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::eventually;
using testing::read_file;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// What the exit timer did, shared with its thread, which may outlive a test.
struct ExitLog {
  // Guards the calls and the time, which the callbacks write while a test reads them.
  std::mutex mutex;
  std::vector<std::pair<char, int>> calls;  // 'r' request / 'i' immediate, status
  Clock::time_point requested_at{};
  // With false, the test of the unreachable request expects an 'i' call to follow the 'r' call.
  bool answer = true;  // what request() answers

  // Both callbacks hold the shared pointer by value, so the log lives as long as whoever keeps the
  // ExitControl, even when the fixture that made it is gone. The log itself does not store them,
  // so there is no cycle of owners.
  ExitControl control(const std::shared_ptr<ExitLog>& self) {
    return {[self](int status) {
              std::lock_guard lock(self->mutex);
              self->calls.emplace_back('r', status);
              self->requested_at = Clock::now();
              return self->answer;
            },
            [self](int status) {
              std::lock_guard lock(self->mutex);
              self->calls.emplace_back('i', status);
            }};
  }
  // Takes the mutex itself, and std::mutex is not recursive: a test must finish polling with this
  // before it locks the log to look at the calls.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

// The error text, or a marker that fails any comparison with one.
template <class T>
std::string failure(const std::expected<T, std::string>& result) {
  // A result that should have failed but did not thus shows up in the comparison as "<succeeded>".
  // Tests that expect success compare with that marker, so that a failure prints its error text.
  return result ? "<succeeded>" : result.error();
}

// Runs each test with TMPDIR inside a private directory and a private bin directory ahead of the
// usual PATH. A stub xdg-open placed there is found before a real one, while sh, mv and the like
// still resolve. Tests fill the slot through begin and chunk, hand it to install, and then watch
// the marker file for the started program and the exit log for the timer.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    fs::create_directories(tmp());
    fs::create_directories(bin());
    ::setenv("TMPDIR", tmp().c_str(), 1);
    ::setenv("PATH", (bin().string() + ":" + saved_path_).c_str(), 1);
  }
  // PATH goes back to the saved value here even when a test has narrowed it further, so the next
  // fixture saves the right one.
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("TMPDIR");
  }

  fs::path tmp() const { return dir_.path() / "tmp"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  // Where begin is expected to put its files under the current TMPDIR. This only names the place;
  // tests about a directory that is already there create it themselves.
  fs::path downloads() const { return tmp() / "vemlo-update"; }
  fs::path marker() const { return dir_.path() / "marker"; }

  // A shell script that writes its arguments, one a line, to the marker file.
  std::string recording_script() const {
    // The arguments go to a ".part" file that is renamed when complete, so a test that sees the
    // marker never reads half of it. Without arguments the loop prints nothing and the marker is
    // an empty file, which still proves that the script ran.
    return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + marker().string() + ".part'\nmv '" +
           marker().string() + ".part' '" + marker().string() + "'\n";
  }
  void install_stub_opener() {
    write_file(bin() / "xdg-open", recording_script());
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  }
  // The started program is a separate process and may run after install has answered, so its
  // marker has to be waited for.
  bool marker_written() const {
    return eventually([&] { return fs::exists(marker()); });
  }
  // The file the download is written to now.
  fs::path written() { return slot_.lock().value()->path.value_or(fs::path()); }
  // The directory of its own that an installer named by begin is given.
  static fs::path own_directory(const fs::path& installer) { return installer.parent_path(); }
  // lstat looks at the name itself and not at what a link points to. A missing file gives 0, which
  // none of the expected modes equals.
  static std::uint32_t mode_of(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // begin + one chunk per piece, checking each answer.
  std::string download(const std::string& name, std::string_view content, std::size_t pieces = 1) {
    const auto path = begin(slot_, name, content.size());
    EXPECT_TRUE(path.has_value()) << path.error();
    // The added 1 rounds the step up, so the content goes out in no more than the asked number of
    // pieces. Ten bytes in 3 pieces give a step of 4 and answers of 4, 8 and 10. Empty content
    // sends no chunk at all, as the loop does not start.
    const std::size_t step = content.size() / pieces + 1;
    for (std::size_t at = 0; at < content.size(); at += step) {
      const auto received = chunk(slot_, base64(content.substr(at, step)), {});
      // chunk answers the bytes received so far, not the size of this piece; the last piece may be
      // shorter than the step, hence the minimum.
      EXPECT_EQ(received, std::min(at + step, content.size()));
    }
    return path.value_or("");
  }

  // A member is built before SetUp and destroyed after TearDown, so this directory is made under
  // the outer temporary directory and is removed once the environment is back.
  testing::TempDir dir_;
  DownloadSlot slot_;
  std::shared_ptr<ExitLog> exits_ = std::make_shared<ExitLog>();
  std::string saved_path_;
};

TEST_F(UpdateCommands, StreamsAppImageWithProgressThenRunsItAndExitsLater) {
  const std::string script = recording_script();
  // The name mixes both kinds of slash, parent steps, blanks and brackets. What is left is the
  // last path part without its blanks and brackets: "Vemlo Desktop (2).AppImage" becomes
  // "VemloDesktop2.AppImage".
  const auto path = begin(slot_, "../..\\dl/Vemlo Desktop (2).AppImage", script.size());
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(fs::path(*path).filename(), "VemloDesktop2.AppImage");
  EXPECT_EQ(own_directory(*path).parent_path(), downloads());
  EXPECT_EQ(mode_of(downloads()), 0700u);
  EXPECT_EQ(mode_of(own_directory(*path)), 0700u) << "a private directory of its own";

  std::vector<UpdateProgress> events;
  const auto record = [&](const UpdateProgress& p) { events.push_back(p); };
  // The division rounds down; the last chunk takes everything from this offset on, so the sizes
  // add up whatever the length of the script.
  const std::size_t third = script.size() / 3;
  EXPECT_EQ(chunk(slot_, base64(script.substr(0, third)), record), third);
  EXPECT_EQ(chunk(slot_, "", record), third);  // nothing appended, still an event
  EXPECT_EQ(chunk(slot_, base64(script.substr(third)), record), script.size());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].received, third);
  EXPECT_EQ(events[0].total, script.size());
  EXPECT_EQ(events[0].percent, percent(third, script.size()));
  EXPECT_EQ(events[1].received, third);
  EXPECT_EQ(events[2].received, script.size());
  EXPECT_EQ(events[2].percent, 100);
  EXPECT_FALSE(fs::exists(*path)) << "the installer's name is given at install";
  // While it is being received, the file lies directly in the download directory, beside the
  // installer's own directory and not inside it.
  EXPECT_EQ(written().parent_path(), downloads());
  EXPECT_EQ(read_file(written()), script);

  // Read before install is called, so the exit timer can't have started earlier and the lower
  // bound below is sound. The upper bound allows three seconds more for a busy machine.
  const auto asked = Clock::now();
  const auto installed = install(slot_, exits_->control(exits_));
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, *path);
  EXPECT_EQ(exits_->count(), 0u) << "the answer comes ahead of the exit";

  ASSERT_TRUE(marker_written()) << "the AppImage did not run";
  EXPECT_EQ(read_file(marker()), "") << "an AppImage gets no arguments";
  EXPECT_EQ(mode_of(*path), 0555u) << "executable, and nobody writes to it any more";

  // The wait is over before the lock is taken, because count locks the same mutex. The single 'r'
  // call also shows that an accepted request is not followed by an immediate exit.
  ASSERT_TRUE(eventually([&] { return exits_->count() > 0; }));
  std::lock_guard lock(exits_->mutex);
  EXPECT_EQ(exits_->calls, (std::vector<std::pair<char, int>>{{'r', 0}}));
  const auto delay = exits_->requested_at - asked;
  EXPECT_GE(delay, kExitDelay);
  EXPECT_LT(delay, kExitDelay + std::chrono::seconds(3));
}

TEST_F(UpdateCommands, WindowsInstallerRunsDirectlyWithItsThreeArguments) {
  download("Setup.EXE", recording_script(), 3);
  // The download is created without execute permission, and for this kind the test has to add it
  // before install. The script then stands in for the installer, started through its "#!" line.
  // The upper-case ".EXE" shows that the case of the extension does not matter.
  fs::permissions(written(), fs::perms::owner_exec, fs::perm_options::add);
  const auto installed = install(slot_, exits_->control(exits_));
  ASSERT_TRUE(installed.has_value()) << installed.error();
  ASSERT_TRUE(marker_written());
  EXPECT_EQ(read_file(marker()), "/S\n/UPDATE\n/R\n");
  EXPECT_TRUE(eventually([&] { return exits_->count() > 0; }));
}

TEST_F(UpdateCommands, PackageGoesToXdgOpenWithThePath) {
  install_stub_opener();
  const auto path = download("vemlo_1.0.0_amd64.DEB", "!<arch>\npackage bytes");
  const auto installed = install(slot_, exits_->control(exits_));
  ASSERT_TRUE(installed.has_value()) << installed.error();
  ASSERT_TRUE(marker_written());
  // The opener is given the installer's final name, the one begin answered, and not the temporary
  // file that the chunks were written to.
  EXPECT_EQ(read_file(marker()), path + "\n");
  EXPECT_TRUE(eventually([&] { return exits_->count() > 0; }));
}

TEST_F(UpdateCommands, UnreachableExitRequestEndsTheProcessDirectly) {
  install_stub_opener();
  // No exit timer runs yet, so this is set without the lock. The request is then refused, and the
  // same status 0 goes to the immediate exit.
  exits_->answer = false;
  download("v.deb", "x");
  ASSERT_TRUE(install(slot_, exits_->control(exits_)).has_value());
  ASSERT_TRUE(eventually([&] { return exits_->count() >= 2; }));
  std::lock_guard lock(exits_->mutex);
  EXPECT_EQ(exits_->calls, (std::vector<std::pair<char, int>>{{'r', 0}, {'i', 0}}));
}

// A start that fails answers the system error text, arms no exit and leaves
// the slot as it was, so the page can try again.
TEST_F(UpdateCommands, FailedStartsAnswerSystemErrorAndKeepRunning) {
  const auto exe = download("setup.exe", "MZ not executable");  // created without execute permission
  auto failed = install(slot_, exits_->control(exits_));
  ASSERT_FALSE(failed.has_value());
  // EACCES is what starting a file without execute permission gives. The error of the start itself
  // has to reach the caller, not just the fact that it failed.
  EXPECT_EQ(failed.error(), process::system_error_text(EACCES));

  ::setenv("PATH", bin().c_str(), 1);  // no xdg-open anywhere
  // Begins a second download while the slot still holds the .exe. The failure below comes from the
  // search for xdg-open: PATH now names only the private bin directory, which has none yet.
  download("v.deb", "x");
  failed = install(slot_, exits_->control(exits_));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), process::system_error_text(ENOENT));

  // The slot still holds the download: installing again once the opener exists works.
  install_stub_opener();
  // Waits past the exit delay, so that a timer armed by either failed start would have shown up in
  // the log by now. The successful install comes after this check because it arms one of its own.
  std::this_thread::sleep_for(kExitDelay + std::chrono::milliseconds(300));
  EXPECT_EQ(exits_->count(), 0u) << "a failed start armed an exit";
  EXPECT_TRUE(install(slot_, exits_->control(exits_)).has_value());
  EXPECT_FALSE(fs::exists(exe)) << "the download it replaced took its file with it";
}

TEST_F(UpdateCommands, BeginAgainRestartsTheRecord) {
  download("a.deb", "12345");
  const fs::path first = written();
  // The same name again, this time with no announced size. The answer is a new download with a
  // temporary file of its own, not a continuation of the five bytes received before.
  const auto again = begin(slot_, "a.deb", std::nullopt);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(fs::exists(first)) << "the replaced download's file is removed";
  EXPECT_NE(written(), first);
  EXPECT_EQ(fs::file_size(written()), 0u) << "a fresh file";

  std::vector<UpdateProgress> events;
  // White space decodes to no bytes. In the next chunk the padding comes first and ends the data,
  // so the "QUJD" behind it is dropped. Only the third chunk adds the three bytes "ABC". All three
  // are accepted and each sends an event.
  EXPECT_EQ(chunk(slot_, " \r\n\t", [&](const UpdateProgress& p) { events.push_back(p); }), 0u);
  EXPECT_EQ(chunk(slot_, "=QUJD", [&](const UpdateProgress& p) { events.push_back(p); }), 0u);
  EXPECT_EQ(chunk(slot_, "QUJD", [&](const UpdateProgress& p) { events.push_back(p); }), 3u);
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.total, 0u);
    EXPECT_EQ(e.percent, -1) << "no total announced";
  }
  install_stub_opener();
  const auto installed = install(slot_, exits_->control(exits_));
  EXPECT_EQ(installed, *again) << "no total: the size alone decides";
  EXPECT_EQ(read_file(*again), "ABC");
  // A package is only read by the opener, so it gets no execute permission, unlike the AppImage,
  // which ends up as 0555.
  EXPECT_EQ(mode_of(*again), 0400u) << "read-only from now on";
}

// The installer that was handed off is the last download of the run, and
// nothing changes it: the swap of a checked file for another before the
// opener reads it.
TEST_F(UpdateCommands, HandedOffInstallerStaysAsItWas) {
  install_stub_opener();
  const auto path = download("vemlo_1.1_amd64.deb", "the package");
  ASSERT_EQ(install(slot_, exits_->control(exits_)), path);
  // After a successful install the slot takes no new download, whether under the same name or
  // another, and no further bytes. All of these answer as if there were no download, while install
  // itself may be repeated.
  EXPECT_EQ(failure(begin(slot_, "vemlo_1.1_amd64.deb", 3)), kNoDownloadText);
  EXPECT_EQ(failure(begin(slot_, "other.AppImage", 3)), kNoDownloadText);
  EXPECT_EQ(failure(chunk(slot_, base64("evil"), {})), kNoDownloadText);
  EXPECT_EQ(install(slot_, exits_->control(exits_)), path) << "the same file may be started again";
  ASSERT_TRUE(marker_written());
  EXPECT_EQ(read_file(marker()), path + "\n");
  EXPECT_EQ(read_file(path), "the package");
  // The one entry is the installer's own directory. The temporary file is no longer beside it,
  // since it took the installer's name inside that directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1) << "nothing else was made";
}

// With a key: the file is checked before it takes the installer's name, and
// one that fails the check, or names another program, file or an older
// version, is removed. Signatures made by the real minisign.
TEST_F(UpdateCommands, SignedInstallersAreCheckedBeforeTheyTakeTheirName) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  const fs::path keys = dir_.path() / "keys";
  fs::create_directories(keys);
  const auto sh = [&](const std::string& command) {
    // Runs a command in the key directory and tells whether it ended with status 0. Its output is
    // thrown away, so a failure shows only through the expectation around the call.
    return std::system(("cd '" + keys.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  };
  // -W makes a key without a password; otherwise minisign would stop and ask for one.
  ASSERT_TRUE(sh("minisign -G -W -p key.pub -s key.sec"));
  const std::string package = "!<arch>\nthe signed package";
  write_file(keys / "v.deb", package);
  // The comment passed with -t is covered by the signature, and it is where the program, version
  // and file name are read from. Each call overwrites out.minisig, so the text is returned and an
  // earlier signature stays usable.
  const auto sign = [&](const std::string& comment) {
    EXPECT_TRUE(sh("minisign -S -s key.sec -m v.deb -x out.minisig -t '" + comment + "'"));
    return read_file(keys / "out.minisig");
  };
  const auto key = minisign::parse_public_key(read_file(keys / "key.pub"));
  ASSERT_TRUE(key.has_value());
  // What the signed comment is compared with: the program has to be the same and the version above
  // 1.0.0.
  const Release running{"io.example.app", "1.0.0"};
  const auto checked = [&](std::optional<std::string> signature) {
    return install(slot_, exits_->control(exits_), SignatureCheck{*key, std::move(signature), running});
  };
  install_stub_opener();

  const std::string good = sign("program:io.example.app version:1.1.0 file:v.deb");
  struct Case {
    const char* name;
    std::string content;
    std::string signature;
    std::string_view error;
  };
  // Each row spoils one thing. In the first, the added "!" makes the bytes differ from those
  // signed. The others are properly signed with the right key and fail on their comment: 0.9.0 and
  // 1.0.0 are both not above the running 1.0.0, then come a foreign program, the name w.deb for a
  // download called v.deb, and a comment without any of the fields.
  const Case refused[] = {
      {"another file's bytes", package + "!", good, minisign::kBadText},
      {"an old release, replayed", package, sign("program:io.example.app version:0.9.0 file:v.deb"), kNotNewerText},
      {"the running release", package, sign("program:io.example.app version:1.0.0 file:v.deb"), kNotNewerText},
      {"another program", package, sign("program:io.example.other version:2.0.0 file:v.deb"), kOtherProgramText},
      {"another file name", package, sign("program:io.example.app version:1.1.0 file:w.deb"), kOtherFileText},
      {"a comment naming nothing", package, sign("vemlo 0.1 withdrawn"), kOtherProgramText},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const auto path = download("v.deb", c.content);
    // Has to be asked before the check, because a refusal empties the slot and the path is then no
    // longer known.
    const fs::path file = written();
    EXPECT_EQ(failure(checked(c.signature)), c.error);
    EXPECT_FALSE(fs::exists(file)) << "a download that fails the check is removed";
    EXPECT_FALSE(fs::exists(own_directory(path))) << "and never took the installer's name";
    EXPECT_EQ(failure(chunk(slot_, base64("more"), {})), kNoDownloadText);
    // Even the good signature can't bring back a refused download; the page has to begin again.
    EXPECT_EQ(failure(checked(good)), kNoDownloadText);
  }
  EXPECT_FALSE(fs::exists(marker())) << "nothing was started";

  download("v.deb", package);
  // No signature at all is treated differently from a wrong one: install refuses, but the file and
  // the slot stay, and the next call with a signature succeeds on the same download.
  EXPECT_EQ(failure(checked(std::nullopt)), minisign::kMissingText);
  const auto path = slot_.lock().value()->installer.string();
  EXPECT_EQ(checked(good), path) << "a missing signature leaves the download to be signed";
  ASSERT_TRUE(marker_written());
  EXPECT_EQ(read_file(marker()), path + "\n");
  EXPECT_EQ(read_file(path), package);
  EXPECT_EQ(mode_of(path), 0400u);
}

// Seven begins under seven names leave one file, the last one's.
TEST_F(UpdateCommands, ReplacedDownloadsLeaveNothingBehind) {
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(begin(slot_, "v" + std::to_string(i) + ".AppImage", 100).has_value());
    // Half of the announced 100 bytes, so each begin after the first replaces a download that is
    // still under way and has data on disk.
    ASSERT_EQ(chunk(slot_, base64(std::string(50, 'x')), {}), 50u);
  }
  std::set<fs::path> left;
  for (const auto& entry : fs::directory_iterator(downloads())) left.insert(entry.path());
  // Two entries belong to one download: the temporary file and the still empty directory reserved
  // for the installer. Both go when the partial download is discarded.
  EXPECT_EQ(left, (std::set<fs::path>{written(), own_directory(slot_.lock().value()->installer)}));

  slot_.discard_partial();  // as at the program's end
  EXPECT_TRUE(fs::is_empty(downloads()));
}

// A chunk that would pass the announced total writes nothing and ends the
// download; so does a write that fails.
TEST_F(UpdateCommands, OverlongChunkOrFailedWriteEndsTheDownload) {
  ASSERT_TRUE(begin(slot_, "v.deb", 5).has_value());
  ASSERT_EQ(chunk(slot_, base64("1234"), {}), 4u);
  const fs::path file = written();
  bool emitted = false;
  // Four bytes are in and two more would make six of the announced five. The whole chunk is
  // refused, not cut to the one byte that would fit, and no progress is sent.
  EXPECT_EQ(failure(chunk(slot_, base64("56"), [&](const UpdateProgress&) { emitted = true; })), kSizeMismatchText);
  EXPECT_FALSE(emitted);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(slot_.lock().value()->path.has_value()) << "slot emptied";
  EXPECT_EQ(failure(chunk(slot_, base64("5"), {})), kNoDownloadText);
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kNoDownloadText);

  ASSERT_TRUE(begin(slot_, "v.deb", 5).has_value());
  EXPECT_EQ(chunk(slot_, base64("12345"), {}), 5u) << "up to the total is fine";
  // The download was complete with five bytes, yet one more still ends it: the file is removed
  // together with the installer's directory, so nothing is left to install.
  EXPECT_EQ(failure(chunk(slot_, base64("6"), {})), kSizeMismatchText);
  EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(UpdateCommands, InstallRefusesWhatDoesNotAddUp) {
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kNoDownloadText);

  ASSERT_TRUE(begin(slot_, "v.deb", 10).has_value());
  // Nothing received is incomplete, even where no total was announced that could contradict it. An
  // empty file is thus never started.
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kIncompleteText) << "right after begin";
  ASSERT_TRUE(begin(slot_, "v.deb", std::nullopt).has_value());
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kIncompleteText) << "after begin, no total";

  ASSERT_TRUE(begin(slot_, "v.deb", 10).has_value());
  ASSERT_EQ(chunk(slot_, base64("12345"), {}), 5u);
  // The file holds five bytes and five were received, so the first comparison passes and the
  // announced total of 10 decides. The refusal keeps the slot, and the steps below go on with the
  // same download.
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kSizeMismatchText);

  // The size test comes first: a file longer than received is incomplete even
  // though the total disagrees too.
  std::ofstream(written(), std::ios::app) << "!";
  // Now six bytes lie on disk against five received. A missing file gets the same answer further
  // down, since its size can't agree either.
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kIncompleteText);
  fs::remove(written());
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kIncompleteText) << "file gone";

  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(exits_->count(), 0u);
}

TEST_F(UpdateCommands, BeginFailures) {
  // Nothing is left after the last slash, so there is no file name to use.
  EXPECT_EQ(failure(begin(slot_, "dir/", 1)), kBadNameText);
  EXPECT_EQ(failure(begin(slot_, "notes.txt", 1)), kUnsupportedKindText);
  EXPECT_FALSE(fs::exists(downloads())) << "names are checked before the directory is made";

  ::setenv("TMPDIR", (dir_.path() / "missing/deeper").c_str(), 1);
  ASSERT_TRUE(begin(slot_, "a.deb", 1).has_value()) << "missing parents are made";

  write_file(dir_.path() / "plain-file", "");
  ::setenv("TMPDIR", (dir_.path() / "plain-file").c_str(), 1);
  // TMPDIR now names a plain file, so no directory can be made below it and the system's own error
  // text comes back.
  EXPECT_EQ(failure(begin(slot_, "b.deb", 1)), process::system_error_text(ENOTDIR));
  // Copies the record out of the slot; the lock is held only until the end of this statement. The
  // copy must still describe the first download, made under "missing/deeper".
  auto record = **slot_.lock();
  EXPECT_EQ(own_directory(record.installer).parent_path(), dir_.path() / "missing/deeper/vemlo-update")
      << "a failed begin keeps the record";
}

TEST_F(UpdateCommands, ChunkFailures) {
  EXPECT_EQ(failure(chunk(slot_, "QUJD", {})), kNoDownloadText);
  // "-" is not in the standard base64 alphabet. The slot is empty as well, so the answer shows
  // which of the two tests comes first.
  EXPECT_EQ(failure(chunk(slot_, "QU-D", {})), kBadBase64Text) << "checked before the slot";

  ASSERT_TRUE(begin(slot_, "v.deb", 0).has_value());
  // The announced total is 0 and three bytes are still accepted: a total of zero sets no limit,
  // just like none.
  ASSERT_EQ(chunk(slot_, "QUJD", {}), 3u);
  const fs::path file = written();
  bool emitted = false;
  // The first four characters are valid and would decode to "ABC", followed by two bytes outside
  // ASCII. A chunk is decoded as a whole before anything is written, so the valid part is not
  // appended either.
  EXPECT_EQ(failure(chunk(slot_, "QUJD\xC3\xA9", [&](const UpdateProgress&) { emitted = true; })), kBadBase64Text);
  EXPECT_EQ(read_file(file), "ABC") << "nothing written";

  fs::remove(file);
  // The file is opened afresh for the chunk and must already exist. Failing to open it leaves the
  // slot and its count of 3 as they were, unlike a write that fails, which ends the download.
  EXPECT_EQ(failure(chunk(slot_, "QUJD", [&](const UpdateProgress&) { emitted = true; })),
            process::system_error_text(ENOENT));
  EXPECT_FALSE(emitted) << "failed chunks send no event";
  EXPECT_FALSE(fs::exists(file)) << "appending never creates the file";
  EXPECT_EQ((*slot_.lock())->received, 3u);
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kIncompleteText);
  // The installer's directory is still there and empty: a refused install puts nothing into it.
  EXPECT_TRUE(fs::is_empty(own_directory(slot_.lock().value()->installer)));
}

// A write that stops part-way answers the system error text and ends the
// download: its file is removed and the slot emptied.
TEST_F(UpdateCommands, WriteFailurePartWay) {
  ASSERT_TRUE(begin(slot_, "big.AppImage", 0).has_value());
  ASSERT_EQ(chunk(slot_, base64(std::string(1000, 'a')), {}), 1000u);
  const fs::path file = written();

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit lowered = saved;
  // Files may grow to 4096 bytes. With 1000 there already, the next chunk of 10000 has room for
  // 3096 bytes, so the write breaks off in the middle of the data.
  lowered.rlim_cur = 4096;
  // Going past the limit raises SIGXFSZ, which by default kills the process. While it is ignored,
  // the write fails with EFBIG instead, and that is the error looked for below.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  // The limit holds for the whole process, so just this one call is made under it; the
  // expectations wait until limit and handler are restored.
  const auto failed = chunk(slot_, base64(std::string(10000, 'b')), {});
  ::setrlimit(RLIMIT_FSIZE, &saved);  // only the soft limit moved, so it can go back
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), process::system_error_text(EFBIG));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(downloads()));
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kNoDownloadText);
}

// "vemlo-update" held by someone else: the download goes to
// "vemlo-update-UID" instead, and nothing is written into the other one.
class ForeignDirectory : public UpdateCommands {
 protected:
  // A file outside the download directory that must keep its content whatever is planted; some
  // tests point a link at it.
  fs::path victim() const { return dir_.path() / "victim"; }
  fs::path fallback() const { return tmp() / ("vemlo-update-" + std::to_string(::geteuid())); }
  void SetUp() override {
    // The base class goes first because it creates the directory below which the tests plant their
    // obstacles.
    UpdateCommands::SetUp();
    write_file(victim(), "precious");
  }
  // Streams and installs a package; every file it made is in the fallback.
  void expect_fallback_used() {
    install_stub_opener();
    const auto path = download("v.deb", "package");
    EXPECT_EQ(own_directory(path).parent_path(), fallback());
    // Goes through the failure helper, so that a refused install prints its error text instead of
    // a bare false.
    EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), "<succeeded>");
    EXPECT_EQ(read_file(path), "package");
    struct stat st{};
    // lstat does not follow a link, so the mode is that of the fallback itself: a directory open
    // to its owner alone.
    ASSERT_EQ(::lstat(fallback().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_file(victim()), "precious");
  }
};

TEST_F(ForeignDirectory, SymbolicLink) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  // The target belongs to this user and is as private as a download directory should be. Being
  // reached through a link is therefore the one thing that rules it out.
  fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere, downloads());
  expect_fallback_used();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ForeignDirectory, WritableByGroup) {
  fs::create_directory(downloads());
  // Set explicitly after the creation, since the umask could have taken the group's write bit away
  // and left a directory that is acceptable.
  fs::permissions(downloads(), fs::perms::owner_all | fs::perms::group_write, fs::perm_options::replace);
  expect_fallback_used();
  EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(ForeignDirectory, WritableByOthers) {
  fs::create_directory(downloads());
  // The same check for the write bit of everybody else; here too the umask must not decide what is
  // tested.
  fs::permissions(downloads(), fs::perms::owner_all | fs::perms::others_write, fs::perm_options::replace);
  expect_fallback_used();
  EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(ForeignDirectory, OwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  fs::create_directory(downloads());
  fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::replace);
  // The mode is 0700, so the foreign owner alone makes the directory unusable. Root could write
  // into it all the same, which is why the owner has to be looked at and not just whether a write
  // succeeds.
  ASSERT_EQ(::chown(downloads().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  expect_fallback_used();
  EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(ForeignDirectory, NotADirectory) {
  write_file(downloads(), "");
  expect_fallback_used();
  // The plain file in the way is neither removed nor written to.
  EXPECT_EQ(read_file(downloads()), "");
}

// When the fallback is taken too (the uid is no secret), a fresh private
// directory of an unpredictable name serves, the same one for the whole run.
TEST_F(ForeignDirectory, FallbackTakenToo) {
  // Blocks both names that can be known beforehand: the first by a link to a directory, the second
  // by a plain file.
  fs::create_directory_symlink(dir_.path(), downloads());
  write_file(fallback(), "");
  install_stub_opener();
  const auto first = begin(slot_, "v.deb", 1);
  ASSERT_TRUE(first.has_value()) << first.error();
  // Two levels up from the installer: its own directory, then the download directory that holds
  // it. That one must lie directly in TMPDIR, with the fallback's name, a dash and more.
  const fs::path fresh = own_directory(*first).parent_path();
  EXPECT_TRUE(fresh.filename().string().starts_with(fallback().filename().string() + "-")) << fresh;
  EXPECT_EQ(fresh.parent_path(), tmp());
  EXPECT_EQ(mode_of(fresh), 0700u);
  // A second download in the same run replaces the first and must land in the directory made
  // before, not in yet another fresh one.
  const auto path = download("w.deb", "package");
  EXPECT_EQ(own_directory(path).parent_path(), fresh) << "the same directory again";
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), "<succeeded>");
  EXPECT_EQ(read_file(path), "package");
  EXPECT_EQ(read_file(victim()), "precious");
  EXPECT_EQ(read_file(fallback()), "");
}

TEST_F(ForeignDirectory, PlantedLinkAtTheInstallerPath) {
  fs::create_directory(downloads());
  fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(victim(), downloads() / "v.deb");
  install_stub_opener();
  // The directory is private and may be used. The installer gets a directory of its own one level
  // further down, so the planted name is not the path that the package ends up at.
  const auto path = download("v.deb", "package");
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), "<succeeded>");
  EXPECT_EQ(read_file(victim()), "precious") << "the link was not followed";
  EXPECT_EQ(read_file(path), "package");
}

TEST_F(ForeignDirectory, LinkSwappedInBetweenChunks) {
  ASSERT_TRUE(begin(slot_, "v.deb", 0).has_value());
  const fs::path file = written();
  fs::remove(file);
  fs::create_symlink(victim(), file);
  // The swapped name is noticed when the chunk opens the file: ELOOP is what open gives for a link
  // when told not to follow one. The bytes therefore never reach the victim.
  EXPECT_EQ(failure(chunk(slot_, base64("evil"), {})), process::system_error_text(ELOOP));
  EXPECT_EQ(read_file(victim()), "precious");
}

TEST_F(UpdateCommands, OwnPrivateDirectoryIsReused) {
  fs::create_directory(downloads());
  // Gives mode 0741. Others may read or pass through, but neither the group nor the rest may
  // write, and that is enough for the directory to be accepted as it is.
  fs::permissions(downloads(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  // A finished package lying there from before does not have the form of a temporary name, so
  // begin leaves it alone.
  write_file(downloads() / "older.deb", "old");
  const auto path = begin(slot_, "v.deb", 1);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(own_directory(*path).parent_path(), downloads());
  EXPECT_EQ(read_file(downloads() / "older.deb"), "old");
}

// Temporary files of runs that ended go, at begin and at start-up; those of a
// run still going, and everything else, stay.
TEST_F(UpdateCommands, StaleTemporaryFilesOfEndedRunsAreRemoved) {
  fs::create_directory(downloads());
  fs::permissions(downloads(), fs::perms::owner_all, fs::perm_options::replace);
  // The parent process is sure to exist and is not this one, so it can play another run of the
  // program that is still going.
  const pid_t live = ::getppid();
  const auto live_start = process_start(live);
  ASSERT_TRUE(live_start.has_value());
  // Does by hand what mkstemp does with the pattern: the six X's become a fixed ending, so the
  // names are the same each time they are planted.
  const auto named = [](std::string pattern) { return pattern.replace(pattern.find("XXXXXX"), 6, "a1B2c3"); };
  // A run is known by its pid and its start time together. Here the pid is alive but the start
  // time is one too high, as if the number had passed to a later process. The second name uses a
  // pid far above what Linux hands out, so no process has it.
  const std::vector<std::string> stale{named(temporary_pattern("old.deb", live, *live_start + 1)),  // pid reused
                                       named(temporary_pattern("x.AppImage", 999999999, 5))};
  // Apart from the first, which belongs to the running parent, these are near misses of the
  // temporary form: no leading dot, no pid and start time, a start time that is not a number, an
  // unrelated name, and something after ".part".
  const std::vector<std::string> kept{named(temporary_pattern("running.deb", live, *live_start)),
                                      "v.deb",
                                      ".v.deb.part",
                                      ".v.deb.12-x.a1B2c3.part",
                                      "notes.txt",
                                      ".deb.12-34.a1B2c3.part.old"};
  // Installers' own directories: an empty one of an ended run goes; one that
  // holds a handed-off installer, and one of a run still going, stay.
  const auto owned_by = [](pid_t pid, unsigned long long start) {
    // An installer's directory carries the same pid and start time behind the file name, but has
    // neither the leading dot nor the ".part" ending.
    return "v.deb." + std::to_string(pid) + "-" + std::to_string(start) + ".a1B2c3";
  };
  const std::string stale_dir = owned_by(live, *live_start + 1);
  // Its run has ended too, yet it will hold a package that the system's installer may still be
  // reading, so it must survive.
  const std::string handed_off_dir = owned_by(999999999, 5);
  const std::string live_dir = owned_by(live, *live_start);
  // Called again before the second sweep, because the first has removed the stale entries.
  // create_directories accepts the directories that are still there.
  const auto plant = [&] {
    for (const auto& name : stale) write_file(downloads() / name, "stale");
    for (const auto& name : kept) write_file(downloads() / name, "kept");
    for (const auto& name : {stale_dir, handed_off_dir, live_dir}) fs::create_directories(downloads() / name);
    write_file(downloads() / handed_off_dir / "v.deb", "kept");
  };
  // Expects the same outcome from both sweeps; the text given in tells which of them failed.
  const auto check = [&](const char* when) {
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(downloads() / name)) << when << ": " << name;
    for (const auto& name : kept) EXPECT_EQ(read_file(downloads() / name), "kept") << when << ": " << name;
    EXPECT_FALSE(fs::exists(downloads() / stale_dir)) << when;
    EXPECT_EQ(read_file(downloads() / handed_off_dir / "v.deb"), "kept") << when;
    EXPECT_TRUE(fs::is_directory(downloads() / live_dir)) << when;
  };
  plant();
  remove_stale_downloads();
  check("at start-up");

  plant();
  ASSERT_TRUE(begin(slot_, "v.deb", 1).has_value());
  check("at begin");
  EXPECT_TRUE(fs::exists(written())) << "this run's own download";
  // The process that owns the current download is this one and is alive, so its file has to stay
  // even when the sweep runs in the middle of it.
  remove_stale_downloads();
  EXPECT_TRUE(fs::exists(written())) << "this run's own download";
}

// A holder that is unwound by an exception breaks the lock for every command.
TEST_F(UpdateCommands, PoisonedLock) {
  ASSERT_TRUE(begin(slot_, "v.deb", 3).has_value());
  ASSERT_EQ(chunk(slot_, "QUJD", {}), 3u);
  try {
    // Declared inside the try block, so the guard is destroyed by the unwinding and not by a
    // normal end of its scope. The change to the record may be half done at that moment, and the
    // lock must stay broken from then on.
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->received = 99;  // half-done change
    throw std::runtime_error("unexpected failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(slot_.poisoned());
  // A new begin does not repair the lock. The download made before the exception stays on disk,
  // since its record can no longer be reached through the slot's lock.
  EXPECT_EQ(failure(begin(slot_, "w.deb", 1)), kPoisonedText);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 2)
      << "a begin that can't take the lock leaves nothing: the one file and directory are the download's";
  EXPECT_EQ(failure(chunk(slot_, "QUJD", {})), kPoisonedText);
  // Text that is not base64 is refused before the lock is tried, so its error wins even over a
  // broken lock.
  EXPECT_EQ(failure(chunk(slot_, "!", {})), kBadBase64Text) << "decoding comes first";
  EXPECT_EQ(failure(install(slot_, exits_->control(exits_))), kPoisonedText);
}

// Taking and releasing the lock inside a destructor that runs during
// unwinding is a normal end, not an abnormal one.
TEST_F(UpdateCommands, LockUsedDuringUnrelatedUnwindingStaysSound) {
  // The guard is both taken and released while an exception is on its way out. That an exception
  // is under way when the guard ends must therefore not be enough to break the lock; it has to
  // have started while the guard was held.
  struct UsesSlotOnTheWayOut {
    DownloadSlot& slot;
    ~UsesSlotOnTheWayOut() {
      auto guard = slot.lock();
      if (guard) (*guard)->total = 7;
    }
  };
  try {
    UsesSlotOnTheWayOut user{slot_};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(slot_.poisoned());
  // The value written by the destructor is there, so the lock was really taken during the
  // unwinding and the test did not pass by skipping it.
  EXPECT_EQ(slot_.lock().value()->total, 7u);
}

}  // namespace
}  // namespace vemlo::update
