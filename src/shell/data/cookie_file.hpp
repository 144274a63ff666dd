#pragma once
// The engine's text-format cookie file ("cookies.txt": one cookie a line, tab
// separated), read strictly enough to tell a whole file from a damaged one.
//
// The engine reads the file leniently and appends new cookies to its end:
// after a line cut short, those land on the cut line and are lost at the next
// start; after a NUL it stops reading altogether. So the shell reads the file
// first and, when anything in it is damaged, writes back only the lines that
// are whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemlo::shell::data {

struct CookieLine {
  bool http_only = false;  // written with the "#HttpOnly_" prefix
  std::string domain;      // as written, a leading "." included
  std::string path;
  bool secure = false;
  std::uint64_t expires = 0;  // seconds since the epoch
  std::string name;
  std::string value;
  std::string same_site;  // "Lax", "Strict", "None", or empty on a 7-field line
};

struct CookieFile {
  // The whole lines of the input (cookies, comments, blank lines), in order,
  // each ending in a line break.
  std::string text;
  std::vector<CookieLine> cookies;
  // Lines left out: cut, malformed, or holding bytes no cookie line can.
  std::size_t dropped = 0;
  // The input differs from `text` and should be replaced by it.
  bool damaged = false;
};

// Lines are: empty; a comment ("#", but not "#HttpOnly_"); or a cookie of 8
// fields (domain, TRUE/FALSE for subdomains, path, TRUE/FALSE for secure,
// expiry, name, value, "Lax"/"Strict"/"None") or of the older 7. Control
// bytes below 0x20 other than tab are never part of a line (DEL may be). A
// last line without its line break is taken as cut unless all 8 fields are
// there.
CookieFile read_cookie_file(std::string_view text);

}  // namespace vemlo::shell::data
