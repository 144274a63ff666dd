// Asset lookup and the manifest's version parsing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/assets.hpp"
#include "shell/manifest.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::embedded {
// Declared without a length, so sizeof can't be used on it; page() pairs the array with its
// separate size.
extern const unsigned char test_page[];
extern const std::size_t test_page_size;
}  // namespace vemlo::embedded

namespace {

using namespace vemlo;

std::span<const std::uint8_t> page() { return {embedded::test_page, embedded::test_page_size}; }

TEST(Assets, EveryAppRelativePathServesThePlaceholderPage) {
  // With "/index.html" as the only asset, every path below must end there, by a direct match or as
  // the fallback.
  const shell::EmbeddedAsset assets[] = {{"/index.html", page()}};
  std::ifstream file(VEMLO_SOURCE_DIR "/dist-stub/index.html", std::ios::binary);
  std::stringstream expected;
  expected << file.rdbuf();

  // The escapes are decoded before the lookup: "%69ndex.html" is "index.html" and "%2F" is "/".
  for (const char* path : {"index.html", "", "/", "/index.html", "a/b/", "/missing", "%69ndex.html", "%2F"}) {
    auto served = shell::load_asset(assets, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, "/index.html") << path;
    EXPECT_EQ(served->mime_type, "text/html") << path;
    EXPECT_EQ(std::string(served->body.begin(), served->body.end()), expected.str()) << path;
  }
  EXPECT_LT(page().size(), expected.str().size()) << "stored compressed";
}

TEST(Assets, LookupOrderAndMisses) {
  // All keys share the same bytes, since only the choice of key is tested here.
  const shell::EmbeddedAsset assets[] = {
      {"/index.html", page()}, {"/about.html", page()}, {"/docs/index.html", page()}, {"/a b.css", page()}};
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"about", "/about.html"},      {"/about/", "/about.html"},    {"docs", "/docs/index.html"},
      {"docs/", "/docs/index.html"}, {"a%20b.css", "/a b.css"},     {"nothing/here", "/index.html"},
      {"%zz", "/index.html"},        {"about.html", "/about.html"},
  };
  // "about" gets ".html" added, "docs" gets "/index.html", and a trailing slash makes no
  // difference. What matches nothing, including the invalid escape "%zz", falls back to
  // "/index.html".
  for (const Case& c : cases) EXPECT_EQ(shell::resolve_asset_key(assets, c.path), c.key) << c.path;

  // Without an "/index.html" there is no fallback left, so the lookup fails and the error repeats
  // the path as asked.
  const shell::EmbeddedAsset no_index[] = {{"/about.html", page()}};
  auto missing = shell::load_asset(no_index, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "asset not found: nope");
  EXPECT_EQ(shell::mime_type_for("x.css"), "text/css");
  EXPECT_EQ(shell::mime_type_for("x.unknown"), "application/octet-stream");
}

TEST(Assets, CorruptCompressedDataFails) {
  const std::uint8_t junk[] = {0xff, 0x00, 0x13, 0x37};
  EXPECT_FALSE(shell::brotli_decompress(junk));
}

TEST(Manifest, VersionParsesAsSemanticVersion) {
  // The build's own version, whatever it is, reads back as written.
  auto v = shell::SemVer::parse(build::kVersion);
  ASSERT_TRUE(v) << build::kVersion;
  // The fields hold the pre-release and build parts without their "-" and "+", so these are put
  // back to compare with the full text.
  std::string written = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
  if (!v->pre_release.empty()) written += "-" + v->pre_release;
  if (!v->build.empty()) written += "+" + v->build;
  EXPECT_EQ(written, build::kVersion);

  auto full = shell::SemVer::parse("2.10.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->minor, 10u);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "build.5");
  // Covers a missing or extra number, leading zeros ("01.0.0", "1.0.0-01"), a "-" or "+" with
  // nothing after it, letters for numbers, and empty text.
  for (const char* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "a.b.c", "1.0.0.0", ""}) {
    EXPECT_FALSE(shell::SemVer::parse(bad)) << bad;
  }
}

}  // namespace
