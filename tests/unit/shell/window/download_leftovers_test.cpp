// Clearing what ended runs' downloads left: only a folder of an ended run and
// the empty file its record names, beside it, as it was made. Records that
// point elsewhere, and folders that are links, are left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/run_owner.hpp"
#include "shell/window/download_leftovers.hpp"

namespace {

using vemlo::shell::remove_ended_downloads;

bool exists(const std::string& path) {
  struct stat info{};
  return lstat(path.c_str(), &info) == 0;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string record_of(const std::string& file, const std::string& name) {
  struct stat info{};
  EXPECT_EQ(stat(file.c_str(), &info), 0);
  return "vemlo-download 1\n" + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_ctim.tv_sec) + " " + std::to_string(info.st_ctim.tv_nsec) + "\n" + name + "\n";
}

class DownloadLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vemlo-leftovers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    downloads_ = base_ + "/Downloads";
    ASSERT_EQ(mkdir(downloads_.c_str(), 0755), 0);
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + base_ + "'").c_str()), 0); }
  // A folder of a run that has ended: no pid goes past 4194304.
  std::string ended_folder(const std::string& suffix) {
    std::string folder = downloads_ + "/.vemlo-download-4194305-1-" + suffix;
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    return folder;
  }
  std::string base_, downloads_;
};

TEST_F(DownloadLeftovers, RecordsThatPointAwayFromTheirNameAreNotFollowed) {
  // An empty file outside the download folder, and records that try to reach it.
  const std::string outside = base_ + "/outside";
  write(outside, "");
  const struct {
    const char* suffix;
    std::string name;
  } cases[] = {
      {"aaaaaa", "../outside"},
      {"bbbbbb", "/tmp/../" + outside.substr(5)},
      {"cccccc", ".."},
  };
  for (const auto& c : cases) write(ended_folder(c.suffix) + "/reserved", record_of(outside, c.name));
  // A link named as a folder, into a folder that must stay whole.
  const std::string elsewhere = base_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  write(elsewhere + "/kept", "x");
  ASSERT_EQ(symlink(elsewhere.c_str(), (downloads_ + "/.vemlo-download-4194305-1-dddddd").c_str()), 0);
  // A damaged record: the folder goes, no name with it.
  write(downloads_ + "/damaged.bin", "");
  write(ended_folder("eeeeee") + "/reserved", "vemlo-download 1\n1 2\ndamaged.bin\n");

  remove_ended_downloads(downloads_);

  EXPECT_TRUE(exists(outside));
  EXPECT_TRUE(exists(elsewhere + "/kept"));
  EXPECT_TRUE(exists(downloads_ + "/.vemlo-download-4194305-1-dddddd"));
  EXPECT_TRUE(exists(downloads_ + "/damaged.bin"));
  for (const char* suffix : {"aaaaaa", "bbbbbb", "cccccc", "eeeeee"}) {
    EXPECT_FALSE(exists(downloads_ + "/.vemlo-download-4194305-1-" + suffix)) << suffix;
  }
}

TEST_F(DownloadLeftovers, OnlyEndedRunsAndTheirOwnEmptyNamesGo) {
  const std::string self = vemlo::shell::owner_tag(vemlo::shell::this_run());
  const struct {
    std::string folder;  // under Downloads
    bool goes;
  } cases[] = {
      {".vemlo-download-4194305-1-ffffff", true},
      {".vemlo-download-" + self + "-gggggg", false},  // this run's own, still going
      {".vemlo-download-hhhhhh", false},               // an older build's, without an owner
      {".vemlo-download-x-1-iiiiii", false},
  };
  for (const auto& c : cases) {
    const std::string folder = downloads_ + "/" + c.folder;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string name = c.folder.substr(c.folder.size() - 6) + ".bin";
    write(downloads_ + "/" + name, "");
    write(folder + "/reserved", record_of(downloads_ + "/" + name, name));
    write(folder + "/" + name + ".wkdownload", "partial");
  }
  remove_ended_downloads(downloads_);
  for (const auto& c : cases) {
    const std::string name = c.folder.substr(c.folder.size() - 6) + ".bin";
    EXPECT_EQ(exists(downloads_ + "/" + c.folder), !c.goes) << c.folder;
    EXPECT_EQ(exists(downloads_ + "/" + name), !c.goes) << name;
  }
}

}  // namespace
