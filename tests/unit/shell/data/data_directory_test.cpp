// Whether a data directory can keep the program's website data: the user's
// own and writable. Run as a plain user these see real permission checks;
// the suite runs them again as nobody when it runs as root, where every
// access check passes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/data/website_data.hpp"

namespace {

using vemlo::shell::data::check_own_directory;

class DataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("vemlo-data-dir-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    base_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    chmod(base_.c_str(), 0700);
    std::string command = "rm -rf '" + base_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string make(const char* name, mode_t mode) {
    std::string path = base_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string base_;
};

TEST_F(DataDirectory, OwnAndWritableIsUsed) {
  for (mode_t mode : {0700u, 0755u, 0777u}) EXPECT_TRUE(check_own_directory(make(std::to_string(mode).c_str(), mode)));
}

TEST_F(DataDirectory, OwnButNotWritableFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the mode";
  for (mode_t mode : {0500u, 0555u, 0100u}) {
    std::string path = make(std::to_string(mode).c_str(), mode);
    auto checked = check_own_directory(path);
    ASSERT_FALSE(checked) << mode;
    EXPECT_EQ(checked.error().message,
              "the data directory " + path + " is not writable: Permission denied (os error 13)");
    chmod(path.c_str(), 0700);
  }
}

TEST_F(DataDirectory, AnotherUsersFails) {
  std::string path;
  uid_t owner = 0;
  if (geteuid() == 0) {
    path = make("theirs", 0777);
    owner = 65534;
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  } else {
    path = "/";  // root's
  }
  auto checked = check_own_directory(path);
  ASSERT_FALSE(checked);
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

}  // namespace
