// A cookie file in the data directory that the user can't write is written
// again as the user's own, mode 0600, with the same bytes; one that can't be
// mended fails, naming the file. Each case runs as a plain user: as nobody in
// a child process when the suite runs as root (whom no mode stops), as the
// user otherwise (the case of a root-owned file then needs root to set up).
#include <glib.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "shell/data/website_data.hpp"

namespace {

using vemlo::shell::data::mend_cookie_file;

constexpr uid_t kNobody = 65534;
const std::string kCookies = "app.vemlo.ir\tFALSE\t/\tTRUE\t4102444800\tpanel_sid\tkept\tLax\n";

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `body` as the plain user the directory belongs to; its text, empty on success.
std::string as_plain_user(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string result = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                                 setresuid(kNobody, kNobody, kNobody) == 0
                             ? body()
                             : "could not become nobody";
    if (!result.empty() && write(pipe_fds[1], result.data(), result.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}

class CookieMend : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("vemlo-cookie-mend-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    base_ = dir;
    g_free(dir);
    user_ = geteuid() == 0 ? kNobody : geteuid();
    // The data directory: the plain user's own, as the program checks first.
    data_ = base_ + "/data";
    ASSERT_EQ(mkdir(data_.c_str(), 0700), 0);
    ASSERT_EQ(chown(data_.c_str(), user_, user_), 0);
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    cookies_ = data_ + "/cookies";
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + base_ + "'").c_str()), 0); }
  void make(mode_t mode, uid_t owner) {
    std::ofstream(cookies_) << kCookies;
    ASSERT_EQ(chown(cookies_.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(cookies_.c_str(), mode), 0);
  }
  std::string mend() {
    return as_plain_user([this] {
      auto mended = mend_cookie_file(cookies_);
      return mended ? std::string() : "failed: " + mended.error().message;
    });
  }
  std::string base_, data_, cookies_;
  uid_t user_ = 0;
};

TEST_F(CookieMend, UnwritableFilesBecomeTheUsersOwnWithTheirBytes) {
  struct Case {
    const char* name;
    mode_t mode;
    bool roots;
  };
  for (const Case c : {Case{"own, read only", 0444, false}, Case{"root's, 0644", 0644, true}}) {
    if (c.roots && geteuid() != 0) continue;  // only root can make it
    make(c.mode, c.roots ? 0 : user_);
    EXPECT_EQ(mend(), "") << c.name;
    struct stat info{};
    ASSERT_EQ(stat(cookies_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user_) << c.name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << c.name;
    EXPECT_EQ(contents(cookies_), kCookies) << c.name;
  }
}

TEST_F(CookieMend, WritableOwnFileAndNoFileAreLeftAlone) {
  EXPECT_EQ(mend(), "");
  EXPECT_FALSE(g_file_test(cookies_.c_str(), G_FILE_TEST_EXISTS));
  make(0644, user_);
  struct stat before{}, after{};
  ASSERT_EQ(stat(cookies_.c_str(), &before), 0);
  EXPECT_EQ(mend(), "");
  ASSERT_EQ(stat(cookies_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
}

TEST_F(CookieMend, UnmendableFileFailsNamingIt) {
  // Unreadable to the user, so its cookies can't be kept: root's, mode 0600.
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file the user can't read in the user's own directory";
  make(0600, 0);
  EXPECT_EQ(mend(), "failed: the cookie file " + cookies_ + " is not writable and can't be mended: cannot read " +
                        cookies_ + ": Permission denied (os error 13)");
  EXPECT_EQ(contents(cookies_), kCookies);
  // Not a file at all.
  ASSERT_EQ(std::system(("rm -f '" + cookies_ + "' && mkdir '" + cookies_ + "'").c_str()), 0);
  EXPECT_EQ(mend(), "failed: the cookie file " + cookies_ + " is not a file");
}

}  // namespace
