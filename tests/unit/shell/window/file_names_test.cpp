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
      // What shows as nothing or as a space other than U+0020 goes: U+3164,
      // U+2028, U+2060, U+FEFF, U+00AD, U+00A0, U+115F, U+FFA0, U+E0041.
      {"invoice.pdf\xE3\x85\xA4\xE3\x85\xA4\xE3\x85\xA4.desktop", "invoice.pdf.desktop"},
      {"a\xE2\x80\xA8"
       "b\xE2\x81\xA0"
       "c\xEF\xBB\xBF"
       "d\xC2\xAD"
       "e\xC2\xA0"
       "f.txt",
       "abcdef.txt"},
      {"\xE1\x85\x9F\xEF\xBE\xA0\xF3\xA0\x81\x81x.sh", "x.sh"},
      {"\xE3\x80\x80. .name.txt\xE2\x80\x83", "name.txt"},  // U+3000 ... U+2003
      {"a b.txt", "a b.txt"},
      {"pdf\xE2\x80\x8C.exe", "pdf.exe"},  // ZWNJ away from Persian letters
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
  // A cut that lands on dots or spaces never leaves them at the end; an
  // extension too long to keep goes with the cut.
  const struct {
    std::string suggested;
    std::string expected;
  } cuts[] = {
      {std::string(199, 'a') + " " + std::string(60, 'z'), std::string(199, 'a')},
      {std::string(198, 'a') + " ..." + std::string(60, 'x') + "y", std::string(198, 'a')},
      {std::string(190, 'a') + ". . . ." + std::string(20, 'b') + ".pdf", std::string(190, 'a') + ".pdf"},
  };
  for (const auto& c : cuts) EXPECT_EQ(clean_file_name(c.suggested), c.expected) << c.suggested;
  // A million leading dots and spaces go in one pass (this took half a minute
  // when each was erased on its own).
  std::string padded(1'000'000, '.');
  for (std::size_t i = 0; i < padded.size(); i += 3) padded[i] = ' ';
  EXPECT_EQ(clean_file_name(padded + "x.txt" + padded), "x.txt");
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
