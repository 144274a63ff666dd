#include "shell/data/cookie_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace vemlo::shell::data {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Bytes the engine's writer never puts in a line. DEL is not one of them: a
// site can set it in a name, a value or a path, and it is written as it is.
bool is_control(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 && c != '\t';
}

// TRUE/FALSE as the engine writes them; it reads them without regard to case.
bool read_flag(std::string_view field, bool& out) {
  auto lower = [](std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return (x | 0x20) == y; });
  };
  if (lower(field, "true")) {
    out = true;
    return true;
  }
  if (lower(field, "false")) {
    out = false;
    return true;
  }
  return false;
}

bool read_expiry(std::string_view field, std::uint64_t& out) {
  if (field.empty() || !std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  return ec == std::errc{} && end == field.data() + field.size();
}

// `complete`: the line ended in a line break, so a 7-field line is whole.
bool read_cookie(std::string_view line, bool complete, CookieLine& cookie) {
  if (line.starts_with(kHttpOnlyPrefix)) {
    cookie.http_only = true;
    line.remove_prefix(kHttpOnlyPrefix.size());
  }
  std::array<std::string_view, 8> fields;
  std::size_t count = 0;
  while (true) {
    std::size_t tab = line.find('\t');
    if (count == fields.size()) return false;
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count != 8 && !(count == 7 && complete)) return false;

  const std::string_view domain = fields[0];
  if (domain.empty() || std::ranges::any_of(domain, [](char c) { return c == ' ' || c == '#'; })) return false;
  bool subdomains = false;
  if (!read_flag(fields[1], subdomains) || !read_flag(fields[3], cookie.secure)) return false;
  if (!fields[2].starts_with('/')) return false;
  if (!read_expiry(fields[4], cookie.expires)) return false;
  if (count == 8 && fields[7] != "Lax" && fields[7] != "Strict" && fields[7] != "None") return false;

  cookie.domain = domain;
  cookie.path = fields[2];
  cookie.name = fields[5];
  cookie.value = fields[6];
  if (count == 8) cookie.same_site = fields[7];
  return true;
}

}  // namespace

CookieFile read_cookie_file(std::string_view text) {
  CookieFile file;
  file.text.reserve(text.size() + 1);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    const bool complete = end != std::string_view::npos;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(complete ? end + 1 : rest.size());
    // A line break written as CR LF: the line stays, the CR goes.
    if (complete && line.ends_with('\r')) line.remove_suffix(1);

    bool whole = std::ranges::none_of(line, is_control);
    if (whole && !line.empty() && !(line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix))) {
      CookieLine cookie;
      whole = read_cookie(line, complete, cookie);
      if (whole) file.cookies.push_back(std::move(cookie));
    }
    if (!whole) {
      ++file.dropped;
      continue;
    }
    file.text.append(line);
    file.text.push_back('\n');
  }
  file.damaged = file.text != text;
  return file;
}

}  // namespace vemlo::shell::data
