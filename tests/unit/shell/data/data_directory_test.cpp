// Whether a data directory can keep the program's website data: the user's
// own and writable. Run as a plain user these see real permission checks;
// the suite runs them again as nobody when it runs as root, where every
// access check passes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shell/data/website_data.hpp"
#include "shell/support/gobject.hpp"

namespace {

using vemlo::shell::GChars;
using vemlo::shell::data::check_own_directory;
using vemlo::shell::data::move_old_caches;
using vemlo::shell::data::remove_in_background;

// Gives each test a fresh temporary directory of its own, base_, under which the helpers make
// directories, write files and read them back. TearDown removes the whole tree, so a test has to
// leave it in a state the running user can delete.
class DataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("vemlo-data-dir-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    base_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    // rm can unlink entries only from a directory its user may write and search, so base_ gets
    // full owner access first.
    chmod(base_.c_str(), 0700);
    std::string command = "rm -rf '" + base_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The mode is set by chmod because mkdir's own is cut by the umask: with 022, 0777 would come
  // out as 0755. The checks are EXPECT, not ASSERT, since a fatal assertion can't be used in a
  // function that returns a value.
  std::string make(const char* name, mode_t mode) {
    std::string path = base_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string text_of(const std::string& path) {
    gchar* text = nullptr;
    // A file that can't be read gives "(none)", so a missing file shows up as a plain mismatch in
    // the caller's comparison.
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return "(none)";
    std::string copy(text);
    g_free(text);
    return copy;
  }
  // The length of -1 makes GLib take the text up to its NUL. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  void put(const std::string& path, const char* text) {
    GChars parent(g_path_get_dirname(path.c_str()));
    ASSERT_EQ(g_mkdir_with_parents(parent.get(), 0700), 0);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, nullptr));
  }
  std::string base_;
};

TEST_F(DataDirectory, OwnAndWritableIsUsed) {
  // The directory is named by the mode in decimal (0700 gives "448"), which keeps the three apart
  // under one base_.
  for (mode_t mode : {0700u, 0755u, 0777u}) EXPECT_TRUE(check_own_directory(make(std::to_string(mode).c_str(), mode)));
}

TEST_F(DataDirectory, OwnButNotWritableFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the mode";
  // All three modes lack the owner's write bit: 0500 and 0555 can still be listed and entered,
  // 0100 only entered.
  for (mode_t mode : {0500u, 0555u, 0100u}) {
    std::string path = make(std::to_string(mode).c_str(), mode);
    auto checked = check_own_directory(path);
    ASSERT_FALSE(checked) << mode;
    EXPECT_EQ(checked.error().message,
              "the data directory " + path + " is not writable: Permission denied (os error 13)");
    // Gives the owner access again so that rm -rf in TearDown can open and remove the directory.
    chmod(path.c_str(), 0700);
  }
}

TEST_F(DataDirectory, AnotherUsersFails) {
  std::string path;
  uid_t owner = 0;
  // Only root can give a directory away. Mode 0777 lets everyone write to it, so ownership is the
  // one reason left to refuse it. A plain user takes "/" instead, where owner stays 0.
  if (geteuid() == 0) {
    path = make("theirs", 0777);
    owner = 65534;
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  } else {
    path = "/";  // root's
  }
  auto checked = check_own_directory(path);
  ASSERT_FALSE(checked);
  // A plain user usually can't write to "/" either, so this also expects the owner to be reported
  // ahead of the missing write permission.
  EXPECT_EQ(checked.error().message,
            "the data directory " + path + " belongs to another user (uid " + std::to_string(owner) + ")");
}

TEST_F(DataDirectory, MissingOrNotADirectoryFails) {
  std::string file = base_ + "/file";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "x", 1, nullptr));
  auto not_dir = check_own_directory(file);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().message, "the data directory " + file + " is not a directory");
  auto missing = check_own_directory(base_ + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "cannot use the data directory " + base_ + "/missing: No such file or directory (os error 2)");
}

// What version 1.0.0 left in the data directory: the engine's disk cache, the
// pages' Cache API storage and the HSTS list with its write-ahead log, beside
// the website data that stays.
TEST_F(DataDirectory, OldCachesMoveToTheCacheDirectory) {
  const std::string data = make("data", 0700);
  const std::string cache = make("cache", 0700);
  put(data + "/WebKitCache/Version 17/Records/entry", "page");
  put(data + "/CacheStorage/salt", "salt");
  put(data + "/hsts-storage.sqlite", "hsts");
  put(data + "/hsts-storage.sqlite-wal", "wal");
  put(data + "/cookies", "cookies");
  put(data + "/storage/salt", "storage");

  // The result lists the old paths that could not be moved and still have to be deleted; empty
  // means that everything went across.
  EXPECT_EQ(move_old_caches(data, cache), std::vector<std::string>{});
  EXPECT_EQ(text_of(cache + "/WebKitCache/Version 17/Records/entry"), "page");
  EXPECT_EQ(text_of(cache + "/CacheStorage/salt"), "salt");
  EXPECT_EQ(text_of(cache + "/hsts-storage.sqlite"), "hsts");
  EXPECT_EQ(text_of(cache + "/hsts-storage.sqlite-wal"), "wal");
  for (const char* gone : {"WebKitCache", "CacheStorage", "hsts-storage.sqlite", "hsts-storage.sqlite-wal"})
    EXPECT_FALSE(g_file_test((data + "/" + gone).c_str(), G_FILE_TEST_EXISTS)) << gone;
  EXPECT_EQ(text_of(data + "/cookies"), "cookies");
  EXPECT_EQ(text_of(data + "/storage/salt"), "storage");
  EXPECT_EQ(move_old_caches(data, cache), std::vector<std::string>{}) << "a second start finds nothing to move";
}

// The cache directory already has its own (a newer version ran since): the
// old ones are not merged in but removed, journals and all.
TEST_F(DataDirectory, OldCachesThatCantMoveAreRemoved) {
  const std::string data = make("data", 0700);
  const std::string cache = make("cache", 0700);
  put(data + "/WebKitCache/Version 17/salt", "old");
  put(data + "/hsts-storage.sqlite", "old");
  // This file has no counterpart in the cache directory, but its database does. It must share the
  // database's fate: moved alone, it would end up beside a different database.
  put(data + "/hsts-storage.sqlite-shm", "old");
  // Nothing in the cache directory has this name, so it still moves although its neighbours can't.
  put(data + "/CacheStorage/salt", "salt");
  put(cache + "/WebKitCache/Version 17/salt", "new");
  put(cache + "/hsts-storage.sqlite", "new");

  const std::vector<std::string> left = move_old_caches(data, cache);
  // The vectors are compared element by element, so the order of the paths counts too.
  EXPECT_EQ(left, (std::vector<std::string>{data + "/WebKitCache", data + "/hsts-storage.sqlite",
                                            data + "/hsts-storage.sqlite-shm"}));
  EXPECT_EQ(text_of(cache + "/WebKitCache/Version 17/salt"), "new");
  EXPECT_EQ(text_of(cache + "/hsts-storage.sqlite"), "new");
  EXPECT_FALSE(g_file_test((cache + "/hsts-storage.sqlite-shm").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(text_of(cache + "/CacheStorage/salt"), "salt");

  remove_in_background(left);
  const auto any_left = [&left] {
    for (const std::string& path : left)
      if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return true;
    return false;
  };
  // The removal runs outside this thread, so the test polls, for 3000 times 10 ms or about 30
  // seconds at the most, and stops as soon as the paths are gone.
  for (int polls = 0; any_left() && polls < 3000; ++polls) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(any_left());
  // Checked again after the removal: it must delete the old copies under data and leave the entry
  // of the same name in the cache directory.
  EXPECT_EQ(text_of(cache + "/WebKitCache/Version 17/salt"), "new");
}

}  // namespace
