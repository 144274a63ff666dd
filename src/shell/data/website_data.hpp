#pragma once
// Where the panel's website data lives: cookies and local storage under the
// user's data directory, the engine's disk cache under the user's cache
// directory, each in a folder named after the program's identifier and
// owner-only (the cookie file holds login secrets, the cache the pages seen).
// The cache outlives a restart, so a second start takes the panel's scripts,
// styles and fonts from disk; it is what a cleaner may delete.
//
// Every start is its own instance with its own window, but only one at a time
// may keep data there: two engines on one directory wipe each other's local
// storage. The first takes an exclusive lock on the directory for as long as
// it runs; a start that finds it taken keeps its website data in memory,
// beginning with a copy of the cookies so the panel login still holds, and
// writes nothing to the directory.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/support/gobject.hpp"
#include "shell/support/unique_fd.hpp"

namespace vemlo::shell::data {

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; then the identifier.
std::string data_directory(const std::string& identifier);
// $XDG_CACHE_HOME when it is absolute, else ~/.cache; then the identifier.
std::string cache_directory(const std::string& identifier);

// Version 1.0.0 kept the engine's caches (its disk cache, the pages' Cache
// API storage and the HSTS list) in the data directory. Each moves to the
// cache directory in one rename, so the first start after an upgrade is still
// a warm one and keeps its HSTS entries. One that can't move (the cache
// directory is on another file system, or already holds a newer one) is
// returned, to be removed. Call it before the engine opens either directory.
std::vector<std::string> move_old_caches(const std::string& data, const std::string& cache);

// Removes these files and trees, on a thread of their own: a disk cache can be
// large. What a process ending meanwhile leaves, the next start removes.
void remove_in_background(std::vector<std::string> paths);

// Makes the directory (mode 0700) and any missing parents (0755).
Result<void> make_private_directory(const std::string& path);

// A directory this user owns and may write into. Anything else would let the
// engine take the page's writes and keep none of them.
Result<void> check_own_directory(const std::string& path);

// Before the engine opens the cookie file: one this user can't write (read
// only, or another user's) would take no change of the page's, silently. It
// is written again as this user's own, mode 0600, in one step and with the
// same bytes; said on stderr. Fails, naming the file, when that can't be done.
Result<void> mend_cookie_file(const std::string& path);

// Before the engine opens the cookie file: when any of it is damaged, the
// whole lines are written back in its place (a temporary file, then a rename)
// and the original is kept beside it as "cookies.damaged". Said on stderr.
// Fails only when the file is there but can't be read.
Result<void> repair_cookie_file(const std::string& path);

struct WebsiteData {
  Ref<WebKitWebContext> context;
  // Another instance holds the data directory: nothing of this one is kept.
  bool in_memory = false;
  // The instance lock; released when the process ends.
  UniqueFd lock;
};

// A web context whose website data and text-format "cookies" file are kept in
// data_directory(identifier) and its disk cache in cache_directory(identifier),
// or all in memory when another instance holds the data directory.
Result<WebsiteData> open_website_data(const std::string& identifier);

}  // namespace vemlo::shell::data
