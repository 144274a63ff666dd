/*
 * Opens the website data of one program identifier and gives the web context that uses it. The
 * instance lock decides the path. Its holder mends and repairs the cookie file, moves old caches
 * out of the data directory, and only then creates a context that stores to disk. An instance that
 * doesn't get the lock writes nothing to the cookie file: it gets an in-memory context seeded with
 * copies of the cookies. Errors that make the data unusable are returned, while failures over
 * caches or damaged cookie lines let the start go on.
 */
#include "shell/data/website_data.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "shell/data/cookie_file.hpp"

namespace vemlo::shell::data {
namespace {

// The lock has a file of its own because replace_file puts a new file at the cookie path: a lock
// taken on the cookie file would stay with the old one.
constexpr const char* kLockName = "instance.lock";
constexpr const char* kCookieName = "cookies";

std::string os_error(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

// The file's bytes, or nothing when there is no such file.
Result<std::optional<std::string>> read_if_present(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    // Only a missing file counts as absent; any other failure is an error, so an unreadable file
    // is not mistaken for an empty start.
    if (errno == ENOENT) return std::optional<std::string>();
    return fail("cannot read " + path + ": " + os_error(errno));
  }
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read " + path + ": " + os_error(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(text));
}

// A rename is sure to survive a power loss only once its directory is flushed too. Failures are
// ignored, as the new file is already in place by then.
void sync_directory_of(const std::string& path) {
  GChars dir(g_path_get_dirname(path.c_str()));
  UniqueFd fd(open(dir.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

// Replaces `path` with `bytes` in one step: written beside it, flushed, then
// renamed over it, so a crash leaves the old file or the new one, never half.
Result<void> replace_file(const std::string& path, std::string_view bytes) {
  // The temporary file sits in the same directory because rename can't cross file systems.
  // g_mkstemp_full fills in the X's in place, so temporary then holds the real name for unlink and
  // rename.
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600));
  if (!fd) return fail("cannot write " + path + ": " + os_error(errno));
  // Takes the error number as an argument because unlink may change errno before the message is
  // built.
  auto failed = [&](int errnum) {
    unlink(temporary.c_str());
    return fail("cannot write " + path + ": " + os_error(errnum));
  };
  while (!bytes.empty()) {
    ssize_t put = write(fd.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failed(errno);
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  // The content has to be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (fsync(fd.get()) != 0) return failed(errno);
  fd.reset();
  if (rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
  sync_directory_of(path);
  return {};
}

// Takes the instance lock: the descriptor that holds it, or nothing when
// another process still holds it after a short wait. Not inherited by
// children (web processes, installers), so it goes with this process.
//
// The wait covers an update: the installer starts the new version while the
// old one is still up for most of a second, and the new one should keep the
// data rather than open as a second window.
Result<std::optional<UniqueFd>> take_instance_lock(const std::string& dir) {
  constexpr gint64 kWait = 2 * G_USEC_PER_SEC;
  std::string path = dir + "/" + kLockName;
  // O_NOFOLLOW makes a symbolic link under this name an error instead of creating or locking a
  // file elsewhere. Read access is enough for flock.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd) return fail("cannot open the lock file " + path + ": " + os_error(errno));
  const gint64 deadline = g_get_monotonic_time() + kWait;
  // Tries at once, then about every 50 ms for up to 2 seconds. LOCK_NB keeps flock from blocking
  // past the deadline.
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("cannot lock " + path + ": " + os_error(errno));
    // Not an error: the empty result tells open_website_data to work in memory.
    if (g_get_monotonic_time() >= deadline) return std::optional<UniqueFd>();
    g_usleep(50 * 1000);
  }
  return std::optional<UniqueFd>(std::move(fd));
}

// Puts copies of the cookies into an in-memory store and waits for the
// engine to take them, so that the first page already has them.
void seed_cookies(WebKitCookieManager* manager, const std::vector<CookieLine>& cookies) {
  struct Seeding {
    Owned<GMainLoop, g_main_loop_unref> loop;
    int pending = 0;
  };
  // Shared with each pending callback, because an answer may arrive after the timeout has ended
  // the wait and this function has returned.
  auto seeding = std::make_shared<Seeding>();
  seeding->loop.reset(g_main_loop_new(nullptr, FALSE));
  const auto now = static_cast<std::uint64_t>(g_get_real_time() / G_USEC_PER_SEC);
  for (const CookieLine& line : cookies) {
    // Leaves out expired cookies, including those with expiry 0, and values too large for the cast
    // to gint64 below.
    if (line.expires <= now || line.expires > static_cast<std::uint64_t>(std::numeric_limits<gint64>::max())) continue;
    // The -1 makes a session cookie; the real expiry is set just below.
    Owned<SoupCookie, soup_cookie_free> cookie(
        soup_cookie_new(line.name.c_str(), line.value.c_str(), line.domain.c_str(), line.path.c_str(), -1));
    auto expires =
        Owned<GDateTime, g_date_time_unref>(g_date_time_new_from_unix_utc(static_cast<gint64>(line.expires)));
    // GLib gives null for a time beyond the years it can represent, and such a cookie is skipped.
    if (!expires) continue;
    soup_cookie_set_expires(cookie.get(), expires.get());
    soup_cookie_set_secure(cookie.get(), line.secure);
    soup_cookie_set_http_only(cookie.get(), line.http_only);
    if (line.same_site == "Lax") soup_cookie_set_same_site_policy(cookie.get(), SOUP_SAME_SITE_POLICY_LAX);
    if (line.same_site == "Strict") soup_cookie_set_same_site_policy(cookie.get(), SOUP_SAME_SITE_POLICY_STRICT);
    if (line.same_site == "None") soup_cookie_set_same_site_policy(cookie.get(), SOUP_SAME_SITE_POLICY_NONE);
    ++seeding->pending;
    webkit_cookie_manager_add_cookie(
        manager, cookie.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes over the heap-allocated shared_ptr made for this call, and frees it when the
          // callback returns.
          std::unique_ptr<std::shared_ptr<Seeding>> state(static_cast<std::shared_ptr<Seeding>*>(data));
          GErrorPtr error;
          // The error is collected and dropped: a cookie the engine refuses still counts as
          // answered, so it can't hold up the wait.
          webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out());
          if (--(*state)->pending == 0) g_main_loop_quit((*state)->loop.get());
        },
        new std::shared_ptr<Seeding>(seeding));
  }
  // With nothing pending no callback would quit the loop, and it would run for the full 5 seconds.
  if (seeding->pending == 0) return;
  // Bounded: a network process that never answers costs the cookies, not the window.
  guint timeout = g_timeout_add_seconds(
      5,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      seeding->loop.get());
  g_main_loop_run(seeding->loop.get());
  if (seeding->pending > 0) {
    std::fprintf(stderr, "vemlo: %d cookies were not copied in time\n", seeding->pending);
  } else {
    // The timeout holds a bare pointer to the loop, so it must be gone before the loop is
    // released.
    g_source_remove(timeout);
  }
}

}  // namespace

// An unset or relative XDG_DATA_HOME is passed over for ~/.local/share. With "/srv/d" and
// identifier "app" the result is "/srv/d/app". Nothing is created here.
std::string data_directory(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  std::string base =
      (xdg && g_path_is_absolute(xdg)) ? std::string(xdg) : std::string(g_get_home_dir()) + "/.local/share";
  return base + "/" + identifier;
}

std::string cache_directory(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_CACHE_HOME");
  std::string base = (xdg && g_path_is_absolute(xdg)) ? std::string(xdg) : std::string(g_get_home_dir()) + "/.cache";
  return base + "/" + identifier;
}

// Moves the caches from the data directory to the cache directory and returns the paths it could
// not move, for the caller to delete. They can be made anew, so losing them is acceptable.
std::vector<std::string> move_old_caches(const std::string& data, const std::string& cache) {
  static constexpr std::string_view kHsts = "hsts-storage.sqlite";
  static constexpr std::string_view kCaches[] = {"WebKitCache", "CacheStorage", kHsts};
  std::vector<std::string> left;
  struct stat info{};
  const auto present = [&info](const std::string& path) { return lstat(path.c_str(), &info) == 0; };
  for (std::string_view name : kCaches) {
    const std::string from = data + "/" + std::string(name);
    const std::string to = cache + "/" + std::string(name);
    if (!present(from)) continue;
    // An existing target wins, and the old copy is listed for deletion. errno must be read
    // straight after the failed lstat: only ENOENT proves that the target is absent. A rename
    // between file systems fails, and also ends in the list.
    const bool moved = !present(to) && errno == ENOENT && rename(from.c_str(), to.c_str()) == 0;
    if (!moved) left.push_back(from);
    if (name != kHsts) continue;
    // An SQLite database: its journal files go where it goes.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
      if (!present(from + journal)) continue;
      // Journals follow only a database that moved; beside a different database they would not
      // match it.
      if (!moved || rename((from + journal).c_str(), (to + journal).c_str()) != 0) left.push_back(from + journal);
    }
  }
  return left;
}

// Deleting a large cache may take long, so a detached thread does it and owns the list. The
// error_code overload keeps a failed deletion from throwing, which would end the program.
void remove_in_background(std::vector<std::string> paths) {
  if (paths.empty()) return;
  std::thread([paths = std::move(paths)] {
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
  }).detach();
}

Result<void> make_private_directory(const std::string& path) {
  GChars parent(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(parent.get(), 0755) != 0) {
    return fail("cannot create " + std::string(parent.get()) + ": " + os_error(errno));
  }
  // Missing parents get 0755 and only the last directory 0700. EEXIST is accepted whatever stands
  // there, with its mode unchanged, which is why the data directory goes through
  // check_own_directory next.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + path + ": " + os_error(errno));
  }
  return {};
}

Result<void> check_own_directory(const std::string& path) {
  struct stat info{};
  // stat follows symbolic links, so a link to a directory of this user's is accepted.
  if (stat(path.c_str(), &info) != 0) return fail("cannot use the data directory " + path + ": " + os_error(errno));
  if (!S_ISDIR(info.st_mode)) return fail("the data directory " + path + " is not a directory");
  if (info.st_uid != geteuid()) {
    return fail("the data directory " + path + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
  }
  // Creating files needs both write and search permission. AT_EACCESS tests with the effective
  // user, the same one the owner was compared with.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return fail("the data directory " + path + " is not writable: " + os_error(errno));
  }
  return {};
}

// Makes sure the engine can write the cookie file. One owned by root with mode 0644, for example,
// can be read but not written; it is replaced by a copy of this user's, which needs write
// permission on the directory only. Unlike a failed repair, a failure here is returned and stops
// the opening.
Result<void> mend_cookie_file(const std::string& path) {
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return fail("cannot use the cookie file " + path + ": " + os_error(errno));
  }
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return fail("the cookie file " + path + " is not a file");
  // Root writes whatever the mode; the file should still be its own and say so.
  const bool own = S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & S_IWUSR) != 0;
  if ((own || S_ISLNK(info.st_mode)) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};

  auto text = read_if_present(path);
  if (!text) return fail("the cookie file " + path + " is not writable and can't be mended: " + text.error().message);
  if (!*text) return {};  // gone meanwhile: the engine makes a new one
  // For a symbolic link, the rename replaces the link itself and leaves its target untouched.
  if (auto replaced = replace_file(path, **text); !replaced) {
    return fail("the cookie file " + path + " is not writable and can't be mended: " + replaced.error().message);
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const std::string was = S_ISLNK(info.st_mode) ? std::string("a symbolic link")
                                                : "owner uid " + std::to_string(info.st_uid) + ", mode " + mode;
  std::fprintf(stderr,
               "vemlo: the cookie file %s was not writable (%s); it is now written as this user's own, mode 0600, with "
               "its cookies kept\n",
               path.c_str(), was.c_str());
  return {};
}

// Rewrites the cookie file with its whole lines only. Failing to read it is an error, but failing
// to repair it is just logged, and the start goes on with the file as it was.
Result<void> repair_cookie_file(const std::string& path) {
  auto text = read_if_present(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return {};
  CookieFile file = read_cookie_file(**text);
  // Text that differs only in line breaks, such as CR LF or a missing last break after 8 fields,
  // counts as damaged too, so the report below can name 0 damaged lines.
  if (!file.damaged) return {};

  // The original first: should the repair fail half-way, it is still there.
  std::string kept = path + ".damaged";
  // A copy kept by an earlier repair is overwritten, so only the latest one remains.
  if (auto saved = replace_file(kept, **text); !saved) {
    std::fprintf(stderr, "vemlo: the cookie file %s is damaged and can't be repaired: %s\n", path.c_str(),
                 saved.error().message.c_str());
    return {};
  }
  if (auto repaired = replace_file(path, file.text); !repaired) {
    std::fprintf(stderr, "vemlo: the cookie file %s is damaged and can't be repaired: %s\n", path.c_str(),
                 repaired.error().message.c_str());
    return {};
  }
  std::fprintf(stderr,
               "vemlo: the cookie file %s was damaged: %zu cookies kept, %zu damaged lines left out; the original is "
               "kept as %s\n",
               path.c_str(), file.cookies.size(), file.dropped, kept.c_str());
  return {};
}

Result<WebsiteData> open_website_data(const std::string& identifier) {
  std::string dir = data_directory(identifier);
  if (auto made = make_private_directory(dir); !made) return std::unexpected(made.error());
  if (auto own = check_own_directory(dir); !own) return std::unexpected(own.error());
  auto lock = take_instance_lock(dir);
  if (!lock) return std::unexpected(lock.error());
  std::string cookies = dir + "/" + kCookieName;

  WebsiteData data;
  if (*lock) {
    // The lock lasts as long as this descriptor, so the returned data must be kept while the
    // context is in use.
    data.lock = std::move(**lock);
    // Both steps need the lock, so that no other instance has the file in use, and must come
    // before the engine is given it as its storage. Mending goes first because it can make an
    // unwritable file this user's own.
    if (auto mended = mend_cookie_file(cookies); !mended) return std::unexpected(mended.error());
    if (auto repaired = repair_cookie_file(cookies); !repaired) return std::unexpected(repaired.error());
    // A cache that can't be made only costs speed: the engine then keeps none.
    const std::string cache = cache_directory(identifier);
    // Runs before the manager exists, so the engine has not yet made new caches at the targets,
    // which would keep the old ones from moving.
    if (make_private_directory(cache)) remove_in_background(move_old_caches(dir, cache));
    auto manager = Ref<WebKitWebsiteDataManager>::adopt(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
    data.context = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(data.context.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    return data;
  }

  // Read only, and taken as it is: the file belongs to the instance holding the lock.
  auto text = read_if_present(cookies);
  if (!text) return std::unexpected(text.error());
  data.in_memory = true;
  auto manager = Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  data.context = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Only the parsed cookies are used, so a line that the other instance has half written is left
  // out. This may hold up the opening for about 5 seconds at most.
  if (*text) seed_cookies(webkit_web_context_get_cookie_manager(data.context.get()), read_cookie_file(**text).cookies);
  return data;
}

}  // namespace vemlo::shell::data
