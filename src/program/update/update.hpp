#pragma once
// Self-update: the page streams an installer in base64 chunks into the
// "vemlo-update" directory of the temporary directory, follows progress
// events, and finally has the shell start the installer and exit 0.9 s later.
//
// The download directory is private: created 0700, and an existing one is used
// only when it is a real directory of ours that nobody else can write to. When
// another user holds "vemlo-update", "vemlo-update-UID" serves instead, and a
// fresh mkdtemp directory when that is taken too, so nobody can block updates
// by making the directories first. Files are never
// opened through a symbolic link. Without this another local user could plant
// a link (begin would truncate a file of their choosing) or swap the installer
// before it runs.
//
// The stream goes to a temporary file (".NAME.PID-START.XXXXXX.part") that
// gets the installer's name, in a fresh directory of its own, only once
// install has checked it; from then on it is read-only and nothing is added
// to it, and after the hand-off no new download starts. A download that
// fails, is replaced or is cut short by the program's end takes its files
// with it, and those of earlier runs are removed at start-up and at each
// begin.
//
// With a public key built in, install starts only a file that carries a good
// minisign signature by that key, for this program, a newer version and the
// installer's own file name.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "program/update/base64.hpp"
#include "program/update/minisign.hpp"
#include "text/json.hpp"

namespace vemlo::update {

inline constexpr std::string_view kBadNameText = "bad installer name";
inline constexpr std::string_view kUnsupportedKindText = "unsupported installer kind";
inline constexpr std::string_view kBadBase64Text = "bad base64";
inline constexpr std::string_view kNoDownloadText = "no download in progress";
inline constexpr std::string_view kIncompleteText = "incomplete download";
inline constexpr std::string_view kSizeMismatchText = "size mismatch";
inline constexpr std::string_view kPoisonedText = "state poisoned";
// With a key: the signature vouches for another program or file, or for a
// version that is not newer than the running one.
inline constexpr std::string_view kOtherProgramText = "signed for another program";
inline constexpr std::string_view kOtherFileText = "signed for another file";
inline constexpr std::string_view kNotNewerText = "not a newer version";

inline constexpr std::string_view kProgressEvent = "vemlo://update-progress";
inline constexpr std::string_view kDirectoryName = "vemlo-update";
inline constexpr std::size_t kNameLimit = 128;  // bytes of the clean name
inline constexpr std::chrono::milliseconds kExitDelay{900};

// ---- the download slot ----------------------------------------------------------

// The one record of the download, behind one lock. A holder that ends
// abnormally (an exception unwinding through its guard) breaks the lock for
// good: every later lock() answers "state poisoned".
class DownloadSlot {
 public:
  struct Record {
    std::optional<std::filesystem::path> path;  // the file written to; absent: no download in progress
    std::filesystem::path installer;            // the name install gives it, as begin answered
    std::uint64_t total = 0;                    // 0: none announced
    std::uint64_t received = 0;
    bool sealed = false;      // checked and moved to `installer`, read-only: nothing may be added to it
    bool handed_off = false;  // started by install: no longer the program's to remove, and the last download
  };

  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    Record& operator*() const { return *record_; }
    Record* operator->() const { return record_; }

   private:
    friend class DownloadSlot;
    Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock);
    std::unique_lock<std::mutex> lock_;  // released after ~Guard's body has looked at the unwinding
    Record* record_;
    bool* poisoned_;
    int uncaught_at_start_;
  };

  DownloadSlot() = default;
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;
  ~DownloadSlot();

  std::expected<Guard, std::string> lock();
  bool poisoned();

  // Runs `job` on the slot's own worker thread, after every job given before
  // it: one download's decoding and writing stay in order and off the window.
  void run_in_order(std::move_only_function<void()> job);

  // Removes the file of a download that was not handed off, for the end of
  // the program. Any thread; never waits for a chunk being written.
  void discard_partial();

 private:
  friend void remember_file(DownloadSlot& slot, const Record& record);

  std::mutex mutex_;
  bool poisoned_ = false;
  Record record_;

  // The file to remove at exit, apart from the record's lock, which a chunk
  // holds while it writes.
  std::mutex file_mutex_;
  std::optional<std::filesystem::path> partial_file_;
  std::filesystem::path partial_directory_;  // the installer's own directory, empty until install
  bool discarded_ = false;                   // the program is ending: a file made from now on goes at once

  std::mutex jobs_mutex_;
  std::condition_variable jobs_ready_;
  std::deque<std::move_only_function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

// ---- the progress event ---------------------------------------------------------

struct UpdateProgress {
  std::uint64_t received;
  std::uint64_t total;
  std::int32_t percent;
};

// {"received", "total", "percent"}, in that order.
shell::Json to_json(const UpdateProgress& progress);

// ---- commands -------------------------------------------------------------------

// vemlo_update_begin: creates a fresh temporary file for the clean form of
// `filename`, and a fresh private directory for the installer
// ("NAME.PID-START.XXXXXX" in the download directory), and points the slot
// at them, removing what the download it replaces left and those of earlier
// runs. Answers the installer's path as text (bytes that are not UTF-8
// become U+FFFD): the name install will give it. Once an installer has been
// handed off, answers "no download in progress" until the program ends.
std::expected<std::string, std::string> begin(DownloadSlot& slot, const std::string& filename,
                                              std::optional<std::uint64_t> total);

// vemlo_update_chunk: appends the decoded `data` and answers the new received
// count. `emit_progress` is called after the lock has been released, only on
// success. A write that fails, or a chunk that would pass the announced total
// (nothing of it is written), ends the download and removes its file.
std::expected<std::uint64_t, std::string> chunk(DownloadSlot& slot, std::string_view data,
                                                const std::function<void(const UpdateProgress&)>& emit_progress);

// How the shell is ended after a successful install: `request` asks the run
// loop to end and answers whether it took the request; `immediate` ends the
// process at once (after the shell's exit clean-up).
struct ExitControl {
  std::function<bool(int)> request;
  std::function<void(int)> immediate;
};

// The running program, which a signed installer must name and be newer than.
struct Release {
  std::string_view program;  // the application identifier
  std::string_view version;  // Semantic Versioning 2.0.0
};

// With a key, the signature's trusted comment names the program, its
// version and the installer's file name, as "key:value" fields separated by
// spaces or tabs, in any order:
//   program:io.vemlo.desktop.legislation version:1.1.0 file:vemlo_1.1.0_amd64.deb
// Other fields (minisign's own "timestamp:...") are ignored; each of the
// three must stand exactly once. Fails with kOtherProgramText, kOtherFileText
// or kNotNewerText (also for a version that isn't Semantic Versioning).
std::expected<void, std::string> check_release(std::string_view trusted_comment, const Release& running,
                                               std::string_view file_name);

// What install checks a download against when the build has a key.
struct SignatureCheck {
  minisign::PublicKey key;
  std::optional<std::string> signature;  // the text of the .minisig file
  Release running;
};

// vemlo_update_install: checks the stored file against the slot (and, with
// `check`, its signature and the release it names) before anything else;
// a download that fails the signature check is removed. Then the checked
// file takes the installer's name in the download's own directory, made
// read-only (an AppImage 0555, other kinds lose their write bits), and is
// started (or
// handed to xdg-open); the exit is armed kExitDelay later. Answers the
// installer path as text.
std::expected<std::string, std::string> install(DownloadSlot& slot, ExitControl exit,
                                                const std::optional<SignatureCheck>& check = std::nullopt);

// Removes the temporary files of runs of the program that have ended from the
// user's private download directories. Creates nothing.
void remove_stale_downloads();

// ---- pure parts -----------------------------------------------------------------

// The file name the page asked for, cleaned: last segment after "/" or "\",
// only [A-Za-z0-9._-] kept, leading and trailing dots stripped, at most
// kNameLimit bytes ("bad installer name"), ending in .exe, .msi, .appimage or
// .deb in any letter case ("unsupported installer kind"). Case is kept.
std::expected<std::string, std::string> clean_installer_name(std::string_view filename);

// The chunk decoder (see base64.hpp).
inline std::optional<std::string> decode_base64(std::string_view text) { return base64::decode(text); }

// -1 for total 0, else round(received / total * 100) half away from zero,
// at most 100.
std::int32_t percent(std::uint64_t received, std::uint64_t total);

enum class InstallerKind {
  windows,   // .exe, .msi: run with "/S" "/UPDATE" "/R"
  appimage,  // .appimage: made 0755, run without arguments
  opener,    // anything else (.deb): handed to xdg-open
};
// Decided on the last path component, ASCII letters lower-cased.
InstallerKind installer_kind(std::string_view file_name);

// "$TMPDIR/vemlo-update" ("/tmp" when TMPDIR is unset or empty).
std::filesystem::path download_directory();
// "$TMPDIR/vemlo-update-UID", for when the first is not ours.
std::filesystem::path fallback_download_directory();

// Makes the download directory (missing parents 0777, itself 0700, before the
// umask) or checks an existing one: a directory, not a symbolic link, owned by
// the effective user, not writable by group or others. When an existing
// "vemlo-update" fails that check, the fallback is made and checked the same
// way; when that fails too, a fresh "vemlo-update-UID-XXXXXX" (mkdtemp), kept
// for the rest of the run. Answers the directory to use.
std::expected<std::filesystem::path, std::string> prepare_download_directory();

// Temporary files: ".NAME.PID-START.XXXXXX.part", where START is the process's
// start time in clock ticks after boot, so a file can be told from one of a
// run that is still going even when the pid has been reused.
std::string temporary_pattern(std::string_view clean_name, pid_t pid, unsigned long long start);
struct TemporaryOwner {
  pid_t pid;
  unsigned long long start;
};
std::optional<TemporaryOwner> temporary_owner(std::string_view file_name);
// Start time of a running process (field 22 of /proc/PID/stat), or nullopt.
std::optional<unsigned long long> process_start(pid_t pid);

// UTF-8 text of raw path bytes; each maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vemlo::update
