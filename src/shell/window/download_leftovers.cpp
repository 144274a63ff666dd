/*
 * Clears up after download runs that were killed, using just what is on disk: the folder's name
 * tells which run made it, and a small record inside tells which empty file beside it kept the
 * final name. The template and the record are written while a download is being set up; the sweep
 * parses both back, so writer and parser must change together. The sweep skips a folder whose run
 * still lives, then removes the kept name, the folder's contents and the folder, in that order.
 * Failures are passed over silently, and a folder that stays is tried again by a later sweep.
 */
#include "shell/window/download_leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "shell/run_owner.hpp"
#include "shell/support/unique_fd.hpp"

namespace vemlo::shell {
namespace {

constexpr const char* kRecordName = "reserved";
// A record that starts otherwise is ignored: its folder is still cleared, but the empty file it
// names stays.
constexpr std::string_view kRecordHeader = "vemlo-download 1\n";
constexpr std::size_t kRandomPart = 6;  // g_mkdtemp()'s XXXXXX

// The file that keeps a download's name: which it is, and when it last
// changed, since a file made in place of one removed may get its inode.
struct Reserved {
  dev_t device = 0;
  ino_t inode = 0;
  long long changed_s = 0;
  long long changed_ns = 0;
  std::string name;
};

// ".vemlo-download-PID-START-XXXXXX" -> its run.
std::optional<RunOwner> folder_owner(std::string_view name) {
  // For ".vemlo-download-12-34-AbCdEf" the prefix goes first, the dash is found at index 5 of
  // "12-34-AbCdEf", and "12-34" is left for parse_owner_tag(). The size check asks for at least
  // one character before that dash and keeps the index in range.
  if (!name.starts_with(kDownloadFolderPrefix)) return std::nullopt;
  name.remove_prefix(kDownloadFolderPrefix.size());
  if (name.size() < kRandomPart + 2 || name[name.size() - kRandomPart - 1] != '-') return std::nullopt;
  name.remove_suffix(kRandomPart + 1);
  return parse_owner_tag(name);
}

// write() may take part of the bytes, so the rest is offered again until none is left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::optional<Reserved> read_record(int folder) {
  const UniqueFd fd(openat(folder, kRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  char buffer[1024];
  std::string text;
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Bounds what a file that is no record of ours can make us read.
    if (text.size() > 4096) return std::nullopt;
  }
  std::string_view rest = text;
  if (!rest.starts_with(kRecordHeader) || !rest.ends_with('\n')) return std::nullopt;
  rest.remove_prefix(kRecordHeader.size());
  rest.remove_suffix(1);
  const auto newline = rest.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  Reserved reserved;
  std::string_view numbers = rest.substr(0, newline);
  // Takes one number off the front: "2049 77 5 9" gives 2049 and leaves "77 5 9". from_chars()
  // stops at the first character it can't use, so the end is compared too, which refuses "12x"; a
  // value too large for the field fails as well.
  const auto next = [&numbers](auto& value) {
    const auto space = numbers.find(' ');
    const std::string_view digits = numbers.substr(0, space);
    numbers = space == std::string_view::npos ? std::string_view{} : numbers.substr(space + 1);
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc{} && ptr == digits.data() + digits.size();
  };
  if (!next(reserved.device) || !next(reserved.inode) || !next(reserved.changed_s) || !next(reserved.changed_ns) ||
      !numbers.empty()) {
    return std::nullopt;
  }
  // All that follows the first line is the name, so a newline within it survives.
  reserved.name = std::string(rest.substr(newline + 1));
  // A plain name beside the folder, nothing else.
  if (reserved.name.empty() || reserved.name == "." || reserved.name == ".." ||
      reserved.name.find('/') != std::string::npos || reserved.name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return reserved;
}

// Calls `each` with the name of every entry of the open directory `dir` but
// "." and "..", through a listing of its own, so that `dir` stays usable.
template <typename Each>
void for_each_entry(int dir, Each&& each) {
  // closedir() closes the descriptor it was given, hence the duplicate. Both share one read
  // position, so a second listing of `dir` would go on from where the first ended.
  const int listing_fd = dup(dir);
  if (listing_fd < 0) return;
  DIR* listing = fdopendir(listing_fd);
  if (!listing) {
    close(listing_fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name lives in the listing's buffer and may be overwritten by the next readdir(), so
    // `each` must not keep the pointer.
    each(entry->d_name);
  }
  closedir(listing);
}

// The engine only puts plain files in a download's folder.
void empty_folder(int folder) {
  for_each_entry(folder, [folder](const char* name) { unlinkat(folder, name, 0); });
}

void remove_folder(int directory, const char* name) {
  const UniqueFd folder(openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return;
  struct stat info{};
  // Asked of the open descriptor, so the owner checked is that of the very folder that is read and
  // emptied below.
  if (fstat(folder.get(), &info) != 0 || info.st_uid != geteuid()) return;
  // The name first: should the rest fail, the folder still says which it was.
  if (auto reserved = read_record(folder.get())) {
    struct stat file{};
    if (fstatat(directory, reserved->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
        file.st_size == 0 && file.st_dev == reserved->device && file.st_ino == reserved->inode &&
        file.st_ctim.tv_sec == reserved->changed_s && file.st_ctim.tv_nsec == reserved->changed_ns &&
        file.st_uid == geteuid()) {
      unlinkat(directory, reserved->name.c_str(), 0);
    }
  }
  empty_folder(folder.get());
  // Fails when something is left inside, such as a subdirectory, which unlinkat() without
  // AT_REMOVEDIR doesn't remove.
  unlinkat(directory, name, AT_REMOVEDIR);
}

}  // namespace

std::string download_folder_template(const std::string& directory) {
  return directory + "/" + std::string(kDownloadFolderPrefix) + owner_tag(this_run()) + "-XXXXXX";
}

bool record_reserved_name(const std::string& folder, const std::string& name, const struct stat& file) {
  const std::string path = folder + "/" + kRecordName;
  // O_EXCL allows one record per folder: a second call for the same folder returns false, with
  // errno set to EEXIST.
  const UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  const std::string text = std::string(kRecordHeader) + std::to_string(file.st_dev) + " " +
                           std::to_string(file.st_ino) + " " + std::to_string(file.st_ctim.tv_sec) + " " +
                           std::to_string(file.st_ctim.tv_nsec) + "\n" + name + "\n";
  return write_all(fd.get(), text);
}

void remove_ended_downloads(const std::string& directory) {
  const UniqueFd dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  for_each_entry(dir.get(), [&dir](const char* name) {
    const auto owner = folder_owner(name);
    // This run's own folders pass through here too, since the sweep also runs before each new
    // download; is_running() is what spares them.
    if (!owner || is_running(*owner)) return;
    struct stat info{};
    if (fstatat(dir.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) return;
    remove_folder(dir.get(), name);
  });
}

}  // namespace vemlo::shell
