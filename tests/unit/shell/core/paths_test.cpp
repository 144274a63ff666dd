// Path arithmetic of the path module, as pages get it.
#include "shell/core/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemlo::shell::paths {
namespace {

// Each case pairs an input with its normal form. A ".." removes the name before it: in
// "a/b/../../.." two cancel b and a, and the third stays, giving "..". Under the root the surplus
// vanishes, so "/a/b/../../.." gives "/". A relative path with nothing left becomes ".". Only
// whole "." and ".." components are special; "..a" and "..." are plain names.
TEST(Paths, Normalize) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/..", "a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/b/../../..", ".."},
      {"../a/../b", "../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"/a/./b/", "/a/b"},
      {"..a/.b/...", "..a/.b/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.path), c.normal) << '"' << c.path << '"';
}

TEST(Paths, Join) {
  using Parts = std::vector<std::string>;
  const struct {
    Parts parts;
    const char* joined;
  } cases[] = {
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "", "b"}, "a/b"},
      {{"/a", "b"}, "/a/b"},
      {{"/", "a"}, "/a"},
      // A later absolute part does not restart the path, unlike resolve.
      {{"a", "/b"}, "a/b"},
      {{"a/", "/b/"}, "a/b"},
      {{"a", "..", ".."}, ".."},
      {{"/home/u", "../../../etc"}, "/etc"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Quotes each part so that an empty one still shows in the failure message.
    for (const auto& part : c.parts) shown += '"' + part + "\" ";
    EXPECT_EQ(join(c.parts), c.joined) << shown;
  }
}

}  // namespace
}  // namespace vemlo::shell::paths
