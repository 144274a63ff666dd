// Reading the engine's text-format cookie file: which lines are whole, and
// what a damaged file is repaired to.
#include <gtest/gtest.h>

#include <string>

#include "shell/data/cookie_file.hpp"

namespace {

using vemlo::shell::data::read_cookie_file;
using namespace std::string_literals;

// As the engine writes it: a header, a blank line, one cookie a line.
const std::string kHeader =
    "# HTTP Cookie File\n"
    "# http://www.netscape.com/newsref/std/cookie_spec.html\n"
    "# This is a generated file!  Do not edit.\n"
    "# To delete cookies, use the Cookie Manager.\n\n";
const std::string kA = "app.vemlo.ir\tFALSE\t/\tTRUE\t1798804621\tsid\tabc123\tLax\n";
const std::string kB = "#HttpOnly_.vemlo.ir\tTRUE\t/app\tFALSE\t1798804622\ttoken\tx=y;z\tStrict\n";
const std::string kC = "vemlo.ir\tFALSE\t/\tFALSE\t4102444800\tpref\t\u06A9\u062A\u0627\u0628\tNone\n";

TEST(CookieFile, WholeFilesAreLeftAlone) {
  for (const std::string& text :
       {""s, kHeader, kHeader + kA, kHeader + kA + kB + kC, kA + "\n\n" + kB,
        // the older 7-field form, and an empty name and value
        "x.vemlo.ir\tFALSE\t/\tFALSE\t1798804621\told\tv\n"s, "x.vemlo.ir\tfalse\t/\ttrue\t1\t\t\tNone\n"s,
        // DEL in a name, a value and a path, as a site can set them
        "x.vemlo.ir\tFALSE\t/a\x7f\tFALSE\t1798804621\tn\x7f\tv\x7f\tNone\n"s}) {
    auto file = read_cookie_file(text);
    EXPECT_FALSE(file.damaged) << text;
    EXPECT_EQ(file.dropped, 0u) << text;
    EXPECT_EQ(file.text, text);
  }
}

TEST(CookieFile, FieldsOfEachCookie) {
  auto file = read_cookie_file(kHeader + kA + kB + kC);
  ASSERT_EQ(file.cookies.size(), 3u);
  const auto& a = file.cookies[0];
  EXPECT_EQ(a.domain, "app.vemlo.ir");
  EXPECT_EQ(a.path, "/");
  EXPECT_TRUE(a.secure);
  EXPECT_FALSE(a.http_only);
  EXPECT_EQ(a.expires, 1798804621u);
  EXPECT_EQ(a.name, "sid");
  EXPECT_EQ(a.value, "abc123");
  EXPECT_EQ(a.same_site, "Lax");
  const auto& b = file.cookies[1];
  EXPECT_TRUE(b.http_only);
  EXPECT_EQ(b.domain, ".vemlo.ir");
  EXPECT_EQ(b.path, "/app");
  EXPECT_FALSE(b.secure);
  EXPECT_EQ(b.value, "x=y;z");
  EXPECT_EQ(b.same_site, "Strict");
  EXPECT_EQ(file.cookies[2].value, "\u06A9\u062A\u0627\u0628");
}

TEST(CookieFile, DamageIsCutAway) {
  struct Case {
    const char* name;
    std::string text;
    std::string repaired;
    std::size_t dropped;
  };
  const std::string cut = kB.substr(0, 40);
  const Case cases[] = {
      {"cut in the middle of the last line", kHeader + kA + cut, kHeader + kA, 1},
      {"cut after the value: 7 fields, no line break", kHeader + kA + kB.substr(0, kB.rfind('\t')), kHeader + kA, 1},
      {"last line whole but its line break missing", kA + kB.substr(0, kB.size() - 1), kA + kB, 0},
      {"a cookie appended to a cut line", kA + cut + kC, kA, 1},
      {"a cut line in the middle", kA + cut + "\n" + kC, kA + kC, 1},
      {"leading NULs", std::string(16, '\0') + kA + kB, kB, 1},
      {"a NUL inside a value", kA + "x.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\0w\tLax\n"s + kC, kA + kC, 1},
      {"other control bytes", kA + "x.ir\tFALSE\t/\tFALSE\t1798804621\tn\t\x1b[0m\tLax\n" + kC, kA + kC, 1},
      {"garbage", "\x8f\x12\xff\xfe garbage\tin\tthe\tfile\n\x01\x02\x03", "", 2},
      {"garbage and then cookies", "\xde\xad\xbe\xef\n" + kA, kA, 1},
      {"CR LF line breaks", "a.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLax\r\n",
       "a.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLax\n", 0},
      {"too few fields", kA + "a.ir\tFALSE\t/\tFALSE\t1798804621\tn\n" + kC, kA + kC, 1},
      {"too many fields", kA + "a.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLax\tmore\n", kA, 1},
      {"an unknown SameSite", kA + "a.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLa\n", kA, 1},
      {"a flag that is neither", "a.ir\tYES\t/\tFALSE\t1798804621\tn\tv\tLax\n" + kA, kA, 1},
      {"an expiry that is not a number", "a.ir\tFALSE\t/\tFALSE\t17x\tn\tv\tLax\n" + kA, kA, 1},
      {"an expiry beyond 64 bits", "a.ir\tFALSE\t/\tFALSE\t99999999999999999999\tn\tv\tLax\n" + kA, kA, 1},
      {"a path that is not absolute", "a.ir\tFALSE\tapp\tFALSE\t1798804621\tn\tv\tLax\n" + kA, kA, 1},
      {"an empty domain", "\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLax\n" + kA, kA, 1},
      {"a line led by a space", " a.ir\tFALSE\t/\tFALSE\t1798804621\tn\tv\tLax\n" + kA, kA, 1},
  };
  for (const Case& c : cases) {
    auto file = read_cookie_file(c.text);
    EXPECT_TRUE(file.damaged) << c.name;
    EXPECT_EQ(file.text, c.repaired) << c.name;
    EXPECT_EQ(file.dropped, c.dropped) << c.name;
    // What comes out reads back as whole.
    auto again = read_cookie_file(file.text);
    EXPECT_FALSE(again.damaged) << c.name;
    EXPECT_EQ(again.cookies.size(), file.cookies.size()) << c.name;
  }
}

}  // namespace
