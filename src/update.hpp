#pragma once
// Self-update: the page streams an installer in base64 chunks into the
// "vemlo-update" directory of the temporary directory, follows progress
// events, and finally has the shell start the installer and exit 0.9 s later.
//
// The download directory is private: created 0700, and an existing one is used
// only when it is a real directory of ours that nobody else can write to. The
// installer file is never opened through a symbolic link. Without this another
// local user could plant a link (begin would truncate a file of their choosing)
// or swap the installer before it runs.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace vemlo::update {

inline constexpr std::string_view kBadNameText = "bad installer name";
inline constexpr std::string_view kUnsupportedKindText = "unsupported installer kind";
inline constexpr std::string_view kBadBase64Text = "bad base64";
inline constexpr std::string_view kNoDownloadText = "no download in progress";
inline constexpr std::string_view kIncompleteText = "incomplete download";
inline constexpr std::string_view kSizeMismatchText = "size mismatch";
inline constexpr std::string_view kPoisonedText = "state poisoned";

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
    std::optional<std::filesystem::path> path;  // absent: no download in progress
    std::uint64_t total = 0;                    // 0: none announced
    std::uint64_t received = 0;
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

  std::expected<Guard, std::string> lock();
  bool poisoned();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Record record_;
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

// vemlo_update_begin: creates (or empties) the installer file for the clean
// form of `filename` and points the slot at it. Answers the file's path as
// text (bytes that are not UTF-8 become U+FFFD).
std::expected<std::string, std::string> begin(DownloadSlot& slot, const std::string& filename,
                                              std::optional<std::uint64_t> total);

// vemlo_update_chunk: appends the decoded `data` and answers the new received
// count. `emit_progress` is called after the lock has been released, only on
// success.
std::expected<std::uint64_t, std::string> chunk(DownloadSlot& slot, std::string_view data,
                                                const std::function<void(const UpdateProgress&)>& emit_progress);

// How the shell is ended after a successful install: `request` asks the run
// loop to end and answers whether it took the request; `immediate` ends the
// process at once (after the shell's exit clean-up).
struct ExitControl {
  std::function<bool(int)> request;
  std::function<void(int)> immediate;
};

// vemlo_update_install: checks the stored file against the slot, starts it
// (or hands it to xdg-open) and arms the exit kExitDelay later. Answers the
// installer path as text. The slot is never changed.
std::expected<std::string, std::string> install(DownloadSlot& slot, ExitControl exit);

// ---- pure parts -----------------------------------------------------------------

// The file name the page asked for, cleaned: last segment after "/" or "\",
// only [A-Za-z0-9._-] kept, leading and trailing dots stripped, at most
// kNameLimit bytes ("bad installer name"), ending in .exe, .msi, .appimage or
// .deb in any letter case ("unsupported installer kind"). Case is kept.
std::expected<std::string, std::string> clean_installer_name(std::string_view filename);

// Base64 as the page sends it: the standard alphabet; tab, line feed, carriage
// return and space skipped anywhere; the first "=" ends the input unseen;
// leftover bits dropped; no length or padding checks. nullopt on any other
// byte. Table-driven: clean input goes four characters at a time.
std::optional<std::string> decode_base64(std::string_view text);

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

// Makes the download directory (missing parents 0777, itself 0700, before the
// umask) or checks an existing one: a directory, not a symbolic link, owned by
// the effective user, not writable by group or others.
std::expected<void, std::string> prepare_download_directory(const std::filesystem::path& dir);

// UTF-8 text of raw path bytes; each maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vemlo::update
