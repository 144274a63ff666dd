/*
 * Parses version texts strictly, by the semantic versioning grammar. The text is cut from the
 * right, build metadata first, then pre-release, and the three numbers are read from what remains.
 */
#include "shell/manifest.hpp"

#include <charconv>

namespace vemlo::shell {
namespace {

bool is_alnum_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// where `numeric_rule` asks for it (pre-release, not build metadata).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, trailing or doubled dot: "a." leaves an empty identifier after the dot.
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_alnum_hyphen(c)) return false;
    }
    // "0" and "0a" pass, "01" does not.
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A number too large for 64 bits sets ec and is refused, not wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The "+" has to be cut before the "-" is looked for, since build metadata may hold hyphens:
  // "1.2.3+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false))
      return fail("invalid build metadata in version '" + std::string(text) + "'");
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre_release, true))
      return fail("invalid pre-release in version '" + std::string(text) + "'");
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.');
    std::string_view number = i < 2 ? core.substr(0, dot) : core;
    if ((i < 2 && dot == std::string_view::npos) || !parse_number(number, *parts[i])) {
      return fail("invalid version '" + std::string(text) + "'");
    }
    if (i < 2) core.remove_prefix(dot + 1);
  }
  return v;
}

}  // namespace vemlo::shell
