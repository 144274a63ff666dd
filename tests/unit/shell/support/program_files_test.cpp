// Which directories and files the program takes its parts from: real
// directories with real modes and owners in a scratch tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/support/program_files.hpp"

namespace {

namespace fs = std::filesystem;
using vemlo::shell::program_files::beside_program;
using vemlo::shell::program_files::program_dir;
using vemlo::shell::program_files::trusted_directory;
using vemlo::shell::program_files::trusted_file;

// Builds real directories and files below a scratch directory and checks which of them
// trusted_directory and trusted_file accept for a given user id. SetUp makes base_, which the
// tests in the scratch tree build their paths on, and dir and file add entries to it with exact
// modes. A test then compares either the returned path or the whole error message, so it also
// proves which directory on the path was refused. The last test leaves the scratch tree and looks
// at where the running test program lies.
class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vemlo-program-files-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer; base_ is copied from it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    // mkdtemp creates the directory as 0700; the tests start from an ordinary 0755 parent.
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    // Parents are judged along with the directory itself, so a temporary directory in an
    // unsuitable place would be refused in every case. That says nothing about the code under
    // test, hence a skip and not a failure.
    if (auto base = trusted_directory(base_, geteuid()); !base)
      GTEST_SKIP() << "scratch directory: " << base.error().message;
    // Answers and messages carry the resolved path, so a link in the temporary path would break
    // the string comparisons below.
    base_ = fs::canonical(base_).string();
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(base_, ignored)) {
      // Directories get their owner bits back so that remove_all can list and empty them.
      // is_directory follows links, so links are left out here to keep the mode of whatever they
      // point at.
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, ignored);
    }
    fs::remove_all(base_, ignored);
  }
  std::string dir(const std::string& name, mode_t mode) {
    std::string path = base_ + "/" + name;
    fs::create_directories(path);
    // The umask trims the mode of a new directory, so the wanted mode is set with chmod. Only the
    // last part of name gets it: for "p/c" the mode of p is left to the caller.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string file(const std::string& name, mode_t mode) {
    std::string path = base_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is written before a
    // mode such as 0444 is set.
    std::ofstream(path) << "x";
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string base_;
};

TEST_F(ProgramFiles, DirectoriesOthersCannotChangeAreUsed) {
  struct Case {
    const char* what;
    mode_t parent;
    mode_t child;
    const char* refused;  // null: used; else the end of the error naming the directory
  };
  // The sticky bit counts for a parent only: under 01777 others cannot rename or remove an entry
  // they do not own, but they can still add entries to the directory itself.
  const Case cases[] = {
      {"owner-only modes", 0755, 0755, nullptr},
      {"a group-writable directory", 0755, 0775, "/p/c is writable by its group"},
      {"a world-writable directory", 0755, 0757, "/p/c is writable by every user"},
      {"a sticky world-writable directory itself", 0755, 01777, "/p/c is writable by every user"},
      {"below a world-writable directory", 0777, 0755, "/p is writable by every user"},
      {"below a group-writable directory", 0775, 0755, "/p is writable by its group"},
      {"below a sticky world-writable directory, as /tmp", 01777, 0755, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string child = dir("p/c", c.child);
    // The parent's mode comes after the child exists, because dir sets only the child's.
    ASSERT_EQ(chmod((base_ + "/p").c_str(), c.parent), 0);
    auto found = trusted_directory(child, geteuid());
    if (c.refused) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().message, base_ + c.refused);
    } else {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_EQ(*found, child);
    }
    ASSERT_EQ(chmod((base_ + "/p").c_str(), 0755), 0);
    fs::remove_all(base_ + "/p");
  }
}

TEST_F(ProgramFiles, LinksAreFollowedAndTheTargetIsJudged) {
  std::string real = dir("real", 0755);
  fs::create_directory_symlink(real, base_ + "/link");
  auto found = trusted_directory(base_ + "/link", geteuid());
  ASSERT_TRUE(found) << found.error().message;
  // The answer is the target's path, not the link's, so later use does not go through the link
  // again.
  EXPECT_EQ(*found, real);

  ASSERT_EQ(chmod(real.c_str(), 0777), 0);
  found = trusted_directory(base_ + "/link", geteuid());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, real + " is writable by every user");
}

TEST_F(ProgramFiles, MissingOrNotADirectory) {
  auto missing = trusted_directory(base_ + "/none", geteuid());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, base_ + "/none: No such file or directory");
  std::string plain = file("plain", 0644);
  auto not_dir = trusted_directory(plain, geteuid());
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().message, plain + " is not a directory");
}

TEST_F(ProgramFiles, OwnedByRootOrTheUserOnly) {
  std::string owned = dir("owned", 0755);
  uid_t other = geteuid() == 0 ? 65534 : geteuid() + 1;
  if (geteuid() == 0) {
    // As root the directory can be given away: its owner may use it, others not.
    ASSERT_EQ(chown(owned.c_str(), other, static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(trusted_directory(owned, other));
  }
  // As an ordinary user the directory is ours and the question is asked for the next user id; as
  // root it now belongs to 65534 and is asked for user 1. Either way the owner is neither root nor
  // the user asked about.
  auto found = trusted_directory(owned, geteuid() == 0 ? 1 : other);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, owned + " is owned by another user");
}

TEST_F(ProgramFiles, FilesOthersCannotChange) {
  EXPECT_TRUE(trusted_file(file("module.so", 0644), geteuid()));
  EXPECT_TRUE(trusted_file(file("readonly.so", 0444), geteuid()));
  auto group = trusted_file(file("group.so", 0664), geteuid());
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().message, base_ + "/group.so is writable by its group");
  auto missing = trusted_file(base_ + "/none.so", geteuid());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, base_ + "/none.so: No such file or directory");
  // A link could be pointed elsewhere between the check and the load.
  fs::create_symlink(base_ + "/module.so", base_ + "/link.so");
  // Unlike a directory, a file's own link is not followed: module.so passed above, yet a link to
  // it is refused.
  auto link = trusted_file(base_ + "/link.so", geteuid());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, base_ + "/link.so is not a regular file");
}

TEST_F(ProgramFiles, BesideThisProgram) {
  auto here = program_dir();
  ASSERT_TRUE(here) << here.error().message;
  EXPECT_EQ(*here, fs::canonical("/proc/self/exe").parent_path().string());
  // With the program in /b/unit, the part is looked for as /b/no-such-part.
  auto missing = beside_program("../no-such-part");
  ASSERT_FALSE(missing);
  // Named as looked for, without the "..".
  EXPECT_EQ(missing.error().message,
            fs::path(*here).parent_path().string() + "/no-such-part: No such file or directory");
}

}  // namespace
