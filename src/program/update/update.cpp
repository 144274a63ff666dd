#include "program/update/update.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "process/process.hpp"
#include "shell/manifest.hpp"
#include "shell/run_owner.hpp"
#include "text/utf8.hpp"

namespace vemlo::update {

// ---- the download slot ----------------------------------------------------------

DownloadSlot::Guard::Guard(DownloadSlot& slot, std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)),
      record_(&slot.record_),
      poisoned_(&slot.poisoned_),
      uncaught_at_start_(std::uncaught_exceptions()) {}

DownloadSlot::Guard::~Guard() {
  // More exceptions in flight than when the lock was taken: this holder is
  // being unwound, and the record may be half-changed.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) *poisoned_ = true;
}

std::expected<DownloadSlot::Guard, std::string> DownloadSlot::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(std::string(kPoisonedText));
  return Guard(*this, std::move(lock));
}

bool DownloadSlot::poisoned() {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

DownloadSlot::~DownloadSlot() {
  {
    std::lock_guard lock(jobs_mutex_);
    stopping_ = true;
  }
  jobs_ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DownloadSlot::run_in_order(std::move_only_function<void()> job) {
  std::lock_guard lock(jobs_mutex_);
  jobs_.push_back(std::move(job));
  if (!worker_.joinable()) {
    worker_ = std::thread([this] {
      std::unique_lock jobs_lock(jobs_mutex_);
      while (true) {
        jobs_ready_.wait(jobs_lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and everything given has run
        auto next = std::move(jobs_.front());
        jobs_.pop_front();
        jobs_lock.unlock();
        try {
          next();
        } catch (...) {
          // A job answers its own failures; nothing may end the worker.
        }
        jobs_lock.lock();
      }
    });
  }
  jobs_ready_.notify_one();
}

namespace {

// The files of a download that was not handed off: the one written to, and
// the installer's directory, which holds nothing else.
void remove_download_files(const std::filesystem::path& file, const std::filesystem::path& directory) {
  ::unlink(file.c_str());
  if (!directory.empty()) ::rmdir(directory.c_str());
}

}  // namespace

void DownloadSlot::discard_partial() {
  std::lock_guard lock(file_mutex_);
  if (partial_file_) remove_download_files(*partial_file_, partial_directory_);
  partial_file_.reset();
  discarded_ = true;
}

// Keeps the files to remove at exit in step with the record.
void remember_file(DownloadSlot& slot, const DownloadSlot::Record& record) {
  std::lock_guard lock(slot.file_mutex_);
  if (record.path && !record.handed_off && slot.discarded_) {
    // a begin on the worker that raced the program's end
    remove_download_files(*record.path, record.installer.parent_path());
  } else if (record.path && !record.handed_off) {
    slot.partial_file_ = record.path;
    slot.partial_directory_ = record.installer.parent_path();
  } else {
    slot.partial_file_.reset();
  }
}

shell::Json to_json(const UpdateProgress& progress) {
  shell::Json json = shell::Json::object();
  json["received"] = progress.received;
  json["total"] = progress.total;
  json["percent"] = progress.percent;
  return json;
}

// ---- pure parts -----------------------------------------------------------------

namespace {

constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string system_error(int errnum) { return process::system_error_text(errnum); }

}  // namespace

std::expected<std::string, std::string> clean_installer_name(std::string_view filename) {
  const auto separator = filename.find_last_of("/\\");
  const std::string_view segment = separator == std::string_view::npos ? filename : filename.substr(separator + 1);

  std::string name;
  name.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') name.push_back(ch);
  }
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string(kBadNameText));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > kNameLimit) return std::unexpected(std::string(kBadNameText));

  const std::string lower = ascii_lowered(name);
  for (const std::string_view ending : {".exe", ".msi", ".appimage", ".deb"}) {
    if (lower.ends_with(ending)) return name;
  }
  return std::unexpected(std::string(kUnsupportedKindText));
}

std::int32_t percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double ratio = static_cast<double>(received) / static_cast<double>(total);
  return static_cast<std::int32_t>(std::min(std::round(ratio * 100.0), 100.0));
}

InstallerKind installer_kind(std::string_view file_name) {
  const std::string lower = ascii_lowered(file_name);
  if (lower.size() >= 4 && (lower.ends_with(".exe") || lower.ends_with(".msi"))) return InstallerKind::windows;
  if (lower.size() >= 9 && lower.ends_with(".appimage")) return InstallerKind::appimage;
  return InstallerKind::opener;
}

std::string lossy_utf8(std::string_view bytes) { return utf8::to_valid(bytes); }

// ---- files ----------------------------------------------------------------------

namespace {

std::filesystem::path temporary_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  return (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
}

// What an existing download directory is; `foreign` when it is there but not
// the user's own private directory.
struct DirectoryFault {
  std::string text;
  bool foreign = false;
};

std::expected<void, DirectoryFault> make_private_directory(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(DirectoryFault{system_error(errno)});

  // Check what is there now, whoever made it: it must be ours alone.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(DirectoryFault{system_error(errno)});
  const std::string shown = "download directory " + lossy_utf8(dir.native());
  if (S_ISLNK(st.st_mode)) return std::unexpected(DirectoryFault{shown + " is a symbolic link", true});
  if (!S_ISDIR(st.st_mode)) return std::unexpected(DirectoryFault{shown + " is not a directory", true});
  if (st.st_uid != ::geteuid()) return std::unexpected(DirectoryFault{shown + " is owned by another user", true});
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(DirectoryFault{shown + " is writable by group or others", true});
  }
  return {};
}

// The same check without making anything: is `dir` there and ours alone?
bool is_own_private_directory(const std::filesystem::path& dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<unsigned long long> own_start() {
  static const auto start = process_start(::getpid());
  return start;
}

// Removes, from `dir`, the temporary files whose run has ended.
void remove_stale_in(const std::filesystem::path& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const auto owner = temporary_owner(entry->d_name);
    if (!owner) continue;
    if (owner->pid == ::getpid() && own_start() == owner->start) continue;  // this run's own download
    if (const auto start = process_start(owner->pid); start && *start == owner->start) continue;  // still running
    struct stat st{};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_uid != ::geteuid()) continue;
    if (S_ISREG(st.st_mode)) ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

// The run an installer's directory belongs to ("NAME.PID-START.XXXXXX").
std::optional<TemporaryOwner> directory_owner(std::string_view name) {
  return temporary_owner("." + std::string(name) + ".part");
}

// Removes, from `dir`, the installer directories that runs which have ended
// left empty; one that holds a handed-off installer stays.
void remove_stale_directories_in(const std::filesystem::path& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const auto owner = directory_owner(entry->d_name);
    if (!owner) continue;
    if (owner->pid == ::getpid() && own_start() == owner->start) continue;
    if (const auto start = process_start(owner->pid); start && *start == owner->start) continue;
    struct stat st{};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) ::unlinkat(dir_fd, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(listing);
}

void remove_stale(const std::filesystem::path& dir) {
  remove_stale_in(dir);
  remove_stale_directories_in(dir);
}

}  // namespace

std::filesystem::path download_directory() { return temporary_base() / kDirectoryName; }

std::filesystem::path fallback_download_directory() {
  return temporary_base() / (std::string(kDirectoryName) + "-" + std::to_string(::geteuid()));
}

namespace {

// A fresh private directory in the temporary directory, for when both names
// are taken; one per run, made again if it is no longer ours.
std::expected<std::filesystem::path, std::string> fresh_download_directory() {
  static std::mutex mutex;
  static std::filesystem::path made;
  std::lock_guard lock(mutex);
  if (!made.empty() && made.parent_path() == temporary_base() && is_own_private_directory(made)) return made;
  std::string pattern = (fallback_download_directory().native() + "-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(system_error(errno));
  if (auto checked = make_private_directory(pattern); !checked) return std::unexpected(std::move(checked.error().text));
  made = pattern;
  return made;
}

}  // namespace

std::expected<std::filesystem::path, std::string> prepare_download_directory() {
  const auto dir = download_directory();
  {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);  // 0777 before the umask
    if (ec) return std::unexpected(system_error(ec.value()));
  }
  auto made = make_private_directory(dir);
  if (made) return dir;
  if (!made.error().foreign) return std::unexpected(std::move(made.error().text));
  // Someone else's, or not a private directory: never write into it.
  const auto fallback = fallback_download_directory();
  auto second = make_private_directory(fallback);
  if (second) return fallback;
  if (!second.error().foreign) return std::unexpected(std::move(second.error().text));
  // Both names taken (the uid is no secret): a name nobody can guess.
  return fresh_download_directory();
}

std::string temporary_pattern(std::string_view clean_name, pid_t pid, unsigned long long start) {
  return "." + std::string(clean_name) + "." + std::to_string(pid) + "-" + std::to_string(start) + ".XXXXXX.part";
}

std::optional<TemporaryOwner> temporary_owner(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  constexpr std::size_t kRandom = 6;
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  if (name.size() < kRandom + 1 || name[name.size() - kRandom - 1] != '.') return std::nullopt;
  name.remove_suffix(kRandom + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;  // a name must stand before it
  const std::string_view owner = name.substr(dot + 1);
  const auto dash = owner.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  TemporaryOwner out{};
  const auto parse = [](std::string_view digits, auto& value) {
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    return !digits.empty() && ec == std::errc{} && ptr == end;
  };
  if (!parse(owner.substr(0, dash), out.pid) || !parse(owner.substr(dash + 1), out.start) || out.pid <= 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<unsigned long long> process_start(pid_t pid) { return shell::process_start(pid); }

void remove_stale_downloads() {
  for (const auto& dir : {download_directory(), fallback_download_directory()}) {
    if (is_own_private_directory(dir)) remove_stale(dir);
  }
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Ends the download in `record`: its files go unless it was handed off.
void end_download(DownloadSlot& slot, DownloadSlot::Record& record) {
  if (record.path && !record.handed_off) remove_download_files(*record.path, record.installer.parent_path());
  record = DownloadSlot::Record{};
  remember_file(slot, record);
}

// Ends the download at `path`, unless another has replaced it meanwhile.
void end_download_at(DownloadSlot& slot, const std::filesystem::path& path) {
  auto guard = slot.lock();
  if (guard && (*guard)->path == path) end_download(slot, **guard);
}

// Semantic Versioning 2.0.0 precedence: negative, 0 or positive as `a` is
// lower than, equal to or higher than `b`. Build metadata plays no part.
int compare_versions(const shell::SemVer& a, const shell::SemVer& b) {
  for (const auto& [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  }
  const auto numeric = [](std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
  };
  std::string_view x = a.pre_release, y = b.pre_release;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    const auto xd = x.find('.'), yd = y.find('.');
    const std::string_view xi = x.substr(0, xd), yi = y.substr(0, yd);
    x = xd == std::string_view::npos ? std::string_view() : x.substr(xd + 1);
    y = yd == std::string_view::npos ? std::string_view() : y.substr(yd + 1);
    if (xi == yi) continue;
    const bool xn = numeric(xi), yn = numeric(yi);
    if (xn && yn) {
      // No leading zeros in Semantic Versioning: the longer number is the larger.
      if (xi.size() != yi.size()) return xi.size() < yi.size() ? -1 : 1;
      return xi < yi ? -1 : 1;
    }
    if (xn != yn) return xn ? -1 : 1;
    return xi < yi ? -1 : 1;
  }
}

}  // namespace

// ---- commands -------------------------------------------------------------------

std::expected<void, std::string> check_release(std::string_view trusted_comment, const Release& running,
                                               std::string_view file_name) {
  // A field named twice may be read either way: it names nothing.
  struct Field {
    std::optional<std::string_view> value;
    bool repeated = false;
    std::optional<std::string_view> named() const { return repeated ? std::nullopt : value; }
  };
  Field fields[3];  // program, version, file
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, colon);
    const int index = key == "program" ? 0 : key == "version" ? 1 : key == "file" ? 2 : -1;
    if (index < 0) continue;
    Field& slot = fields[index];
    slot.repeated = slot.repeated || slot.value.has_value();
    slot.value = field.substr(colon + 1);
  }
  const auto program = fields[0].named(), version = fields[1].named(), file = fields[2].named();
  if (!program || *program != running.program) return std::unexpected(std::string(kOtherProgramText));
  if (!file || *file != file_name) return std::unexpected(std::string(kOtherFileText));
  if (!version) return std::unexpected(std::string(kNotNewerText));
  const auto offered = shell::SemVer::parse(*version);
  const auto current = shell::SemVer::parse(running.version);
  if (!offered || !current || compare_versions(*offered, *current) <= 0) {
    return std::unexpected(std::string(kNotNewerText));
  }
  return {};
}

std::expected<std::string, std::string> begin(DownloadSlot& slot, const std::string& filename,
                                              std::optional<std::uint64_t> total) {
  auto name = clean_installer_name(filename);
  if (!name) return std::unexpected(std::move(name.error()));
  {
    // The installer that was handed off is the last one of this run.
    auto guard = slot.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    if ((*guard)->handed_off) return std::unexpected(std::string(kNoDownloadText));
  }

  auto dir = prepare_download_directory();
  if (!dir) return std::unexpected(std::move(dir.error()));
  remove_stale(*dir);

  // Both made exclusively under names of their own, so nothing already there,
  // planted or not, is ever opened, and no later download reuses them.
  const std::string owner = std::to_string(::getpid()) + "-" + std::to_string(own_start().value_or(0));
  std::string own_dir = (*dir / (*name + "." + owner + ".XXXXXX")).native();
  if (::mkdtemp(own_dir.data()) == nullptr) return std::unexpected(system_error(errno));
  std::string temp = (*dir / temporary_pattern(*name, ::getpid(), own_start().value_or(0))).native();
  int fd;
  do {
    fd = ::mkostemps(temp.data(), 5, O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    ::rmdir(own_dir.c_str());
    return std::unexpected(system_error(error));
  }
  ::close(fd);

  auto installer = std::filesystem::path(own_dir) / *name;
  auto guard = slot.lock();
  if (!guard || (*guard)->handed_off) {
    remove_download_files(temp, own_dir);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return std::unexpected(std::string(kNoDownloadText));
  }
  auto& record = **guard;
  end_download(slot, record);  // the one it replaces
  std::string text = lossy_utf8(installer.native());
  record = DownloadSlot::Record{std::filesystem::path(temp), std::move(installer), total.value_or(0), 0};
  remember_file(slot, record);
  return text;
}

std::expected<std::uint64_t, std::string> chunk(DownloadSlot& slot, std::string_view data,
                                                const std::function<void(const UpdateProgress&)>& emit_progress) {
  const auto bytes = base64::decode(data);
  if (!bytes) return std::unexpected(std::string(kBadBase64Text));

  UpdateProgress progress{};
  {
    auto guard = slot.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto& record = **guard;
    if (!record.path || record.sealed) return std::unexpected(std::string(kNoDownloadText));
    if (record.total != 0 && bytes->size() > record.total - std::min(record.received, record.total)) {
      end_download(slot, record);
      return std::unexpected(std::string(kSizeMismatchText));
    }

    const Fd file(open_retrying(record.path->c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::unexpected(system_error(errno));
    if (auto written = write_all(file.get(), *bytes); !written) {
      end_download(slot, record);
      return std::unexpected(std::move(written.error()));
    }
    record.received += bytes->size();
    progress.received = record.received;
    progress.total = record.total;
  }
  progress.percent = percent(progress.received, progress.total);
  if (emit_progress) {
    try {
      emit_progress(progress);
    } catch (...) {
      // A progress event that cannot be sent does not fail the chunk.
    }
  }
  return progress.received;
}

namespace {

// Gives the checked file, open as `file`, the installer's name in the
// download's own directory, read-only. Nothing else writes there (the
// directory is private and no later begin reuses it), and the file moved
// must still be the one that was checked.
std::expected<void, std::string> seal(DownloadSlot& slot, const DownloadSlot::Record& checked, int file,
                                      InstallerKind kind) {
  // No one writes to it any more; an AppImage is made executable, and other
  // kinds keep whatever execute bits they have.
  struct stat st{};
  if (::fstat(file, &st) != 0) return std::unexpected(system_error(errno));
  const mode_t mode = kind == InstallerKind::appimage ? 0555 : (st.st_mode & 0555);
  if (::fchmod(file, mode) != 0) return std::unexpected(system_error(errno));
  auto guard = slot.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto& current = **guard;
  if (current.path != checked.path) return std::unexpected(std::string(kNoDownloadText));  // replaced meanwhile
  if (::rename(checked.path->c_str(), checked.installer.c_str()) != 0) return std::unexpected(system_error(errno));
  current.path = checked.installer;
  current.sealed = true;
  remember_file(slot, current);
  struct stat opened{}, named{};
  if (::fstat(file, &opened) != 0 || ::lstat(checked.installer.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    end_download(slot, current);
    return std::unexpected(std::string(kIncompleteText));
  }
  return {};
}

// The file as it is open: complete, of the announced size and, with a key,
// signed for this program, a newer version and this file. A refused
// signature ends the download, so nothing of it stays to be started or
// added to later.
std::expected<void, std::string> vouch(DownloadSlot& slot, const DownloadSlot::Record& record, int file,
                                       const std::optional<SignatureCheck>& check) {
  struct stat st{};
  const std::uint64_t size =
      ::fstat(file, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (size == 0 || size != record.received) return std::unexpected(std::string(kIncompleteText));
  if (record.total != 0 && record.total != record.received) return std::unexpected(std::string(kSizeMismatchText));
  if (!check) return {};

  if (!check->signature) return std::unexpected(std::string(minisign::kMissingText));
  auto comment = minisign::verify(check->key, file, *check->signature);
  std::expected<void, std::string> vouched;
  if (!comment) {
    vouched = std::unexpected(std::move(comment.error()));
  } else {
    vouched = check_release(*comment, check->running, record.installer.filename().native());
  }
  if (!vouched && !record.handed_off) end_download_at(slot, *record.path);
  return vouched;
}

std::expected<void, std::string> start_installer(const std::filesystem::path& path, InstallerKind kind) {
  std::string program = path.native();
  std::vector<std::string> args;
  switch (kind) {
    case InstallerKind::windows:
      args = {"/S", "/UPDATE", "/R"};
      break;
    case InstallerKind::appimage:
      break;  // made executable when sealed
    case InstallerKind::opener:
      args = {path.native()};
      program = "xdg-open";
      break;
  }
  if (auto started = process::start_detached(program, args, process::Output::null_device); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return {};
}

// The program ends kExitDelay after a hand-off, through the loop when it
// still takes requests.
void arm_exit(const ExitControl& exit) {
  const auto end_shell = [](const ExitControl& control) {
    if (!control.request || !control.request(0)) {
      if (control.immediate) control.immediate(0);
    }
  };
  try {
    std::thread([exit, end_shell] {
      std::this_thread::sleep_for(kExitDelay);
      end_shell(exit);
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the timer: end now rather than never.
    end_shell(exit);
  }
}

}  // namespace

std::expected<std::string, std::string> install(DownloadSlot& slot, ExitControl exit,
                                                const std::optional<SignatureCheck>& check) {
  DownloadSlot::Record record;
  {
    auto guard = slot.lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    if (!(*guard)->path) return std::unexpected(std::string(kNoDownloadText));
    record = **guard;
  }

  // Everything is checked on the file as it is open here, before it takes
  // the installer's name; the name then goes to this same file.
  const Fd file(open_retrying(record.path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::unexpected(std::string(kIncompleteText));
    return std::unexpected(system_error(errno));
  }
  if (auto vouched = vouch(slot, record, file.get(), check); !vouched)
    return std::unexpected(std::move(vouched.error()));

  const InstallerKind kind = installer_kind(record.installer.filename().native());
  if (!record.sealed) {
    if (auto sealed = seal(slot, record, file.get(), kind); !sealed) return std::unexpected(std::move(sealed.error()));
  }
  const std::filesystem::path& path = record.installer;
  if (auto started = start_installer(path, kind); !started) return std::unexpected(std::move(started.error()));
  {
    auto guard = slot.lock();
    if (guard && (*guard)->path == path) {
      (*guard)->handed_off = true;
      remember_file(slot, **guard);
    }
  }
  arm_exit(exit);
  return lossy_utf8(path.native());
}

}  // namespace vemlo::update
