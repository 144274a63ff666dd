// Download names: what a server suggests becomes one plain, visible file name,
// and the numbered names go before the extension.
#include "shell/window/file_names.hpp"

#include <gtest/gtest.h>

namespace vemlo::shell {
namespace {

TEST(FileNames, CleanedToOnePlainName) {
  const struct {
    const char* suggested;
    const char* expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"a/b\\c.txt", "c.txt"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {" name. ", "name"},
      {"tab\there\n.txt", "tabhere.txt"},
      {"\xE2\x80\xAE"
       "fdp.exe",
       "fdp.exe"},  // U+202E
      {"\xD9\x82\xD8\xA7\xD9\x86\xD9\x88\xD9\x86.pdf", "\xD9\x82\xD8\xA7\xD9\x86\xD9\x88\xD9\x86.pdf"},
      {"\xD9\x86\xD9\x85\xD9\x88\xD9\x86\xD9\x87\xE2\x80\x8C\xD9\x87\xD8\xA7.txt",  // ZWNJ stays
       "\xD9\x86\xD9\x85\xD9\x88\xD9\x86\xD9\x87\xE2\x80\x8C\xD9\x87\xD8\xA7.txt"},
      {"bad\xFF"
       "byte.txt",
       "bad\xEF\xBF\xBD"
       "byte.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(FileNames, LongNamesAreCutOnCharactersKeepingTheExtension) {
  std::string persian;
  for (int i = 0; i < 150; ++i) persian += "\xD9\x82";  // 300 bytes
  std::string name = clean_file_name(persian + ".pdf");
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.ends_with("\xD9\x82.pdf")) << name;
  EXPECT_EQ(clean_file_name(std::string(300, 'a')).size(), kMaxFileNameBytes);
}

TEST(FileNames, NumbersGoBeforeTheExtension) {
  const struct {
    const char* name;
    unsigned n;
    const char* expected;
  } cases[] = {
      {"report.pdf", 0, "report.pdf"},   {"report.pdf", 1, "report (1).pdf"},   {"report.pdf", 12, "report (12).pdf"},
      {"README", 2, "README (2)"},       {"data.tar.gz", 1, "data (1).tar.gz"}, {"a.b.c", 3, "a.b (3).c"},
      {"trailing.", 1, "trailing. (1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.n), c.expected) << c.name << " " << c.n;
}

}  // namespace
}  // namespace vemlo::shell
