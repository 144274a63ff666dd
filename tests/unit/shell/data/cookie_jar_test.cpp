// The cookie file as the engine's own writer (libsoup's text cookie jar)
// makes it: whatever a site can set and libsoup writes is never damage.
#include <libsoup/soup.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/data/cookie_file.hpp"

namespace {

using vemlo::shell::data::read_cookie_file;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte in a value, in a name and in a path, and the attributes that
// change a line, set from headers as a site sends them.
TEST(CookieJar, WhatLibsoupWritesReadsAsWhole) {
  char dir[] = "/tmp/vemlo-cookie-jar-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/cookies";
  GUri* site = g_uri_parse("https://app.vemlo.ir/dir/page", G_URI_FLAGS_NONE, nullptr);
  SoupCookieJar* jar = soup_cookie_jar_text_new(path.c_str(), FALSE);
  std::vector<std::string> headers;
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string n = std::to_string(b);
    headers.push_back("v" + n + "=a" + byte + "z; Max-Age=3600");
    headers.push_back("n" + byte + n + "=v; Max-Age=3600");
    headers.push_back("p" + n + "=v; Path=/a" + byte + "z; Max-Age=3600");
  }
  for (const char* header : {"d=v; Domain=.vemlo.ir; Max-Age=3600", "h=v; HttpOnly; Secure; Max-Age=3600",
                             "s=v; SameSite=Strict; Max-Age=3600", "l=v; SameSite=Lax; Max-Age=3600",
                             "=nameless; Max-Age=3600", "q=\"quoted value\"; Max-Age=3600", "x=#v; Max-Age=3600",
                             "far=v; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "rel=v; Path=relative; Max-Age=3600"}) {
    headers.emplace_back(header);
  }
  for (const auto& header : headers) {
    if (SoupCookie* cookie = soup_cookie_parse(header.c_str(), site)) {
      soup_cookie_jar_add_cookie_full(jar, cookie, site, site);
    }
  }
  g_object_unref(jar);
  g_uri_unref(site);

  const std::string text = read_all(path);
  std::size_t written = 0;
  bool delete_written = false;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    const std::string_view line = std::string_view(text).substr(at, text.find('\n', at) - at);
    if (!line.empty() && (!line.starts_with('#') || line.starts_with("#HttpOnly_"))) ++written;
    delete_written = delete_written || line.find('\x7f') != std::string_view::npos;
  }
  ASSERT_GT(written, 100u) << text;
  EXPECT_TRUE(delete_written) << "libsoup no longer writes \\x7f: the case this guards is gone";

  const auto file = read_cookie_file(text);
  EXPECT_FALSE(file.damaged);
  EXPECT_EQ(file.dropped, 0u);
  EXPECT_EQ(file.cookies.size(), written);
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
