// The access rules' glob matcher against a plain backtracking matcher that
// reads the pattern as it goes. Input: the pattern, a line feed, the text.
// Both read text as code points where UTF-8 is well formed and as stray bytes
// (each equal only to itself) where it is not. Also: an escaped text matches
// itself, and only itself.
#include <map>
#include <string>
#include <vector>

#include "check.hpp"
#include "shell/acl.hpp"

namespace {

// Code points; a byte that starts no well-formed sequence (Unicode Table
// 3-7) is a stray, above every code point.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = b(i);
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(k) >= lo && b(k) <= hi; };
    std::size_t n = 0;
    if (c < 0x80)
      n = 1;
    else if (c >= 0xC2 && c <= 0xDF && cont(i + 1))
      n = 2;
    else if (c == 0xE0 && cont(i + 1, 0xA0) && cont(i + 2))
      n = 3;
    else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && cont(i + 1) && cont(i + 2))
      n = 3;
    else if (c == 0xED && cont(i + 1, 0x80, 0x9F) && cont(i + 2))
      n = 3;
    else if (c == 0xF0 && cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3))
      n = 4;
    else if (c >= 0xF1 && c <= 0xF3 && cont(i + 1) && cont(i + 2) && cont(i + 3))
      n = 4;
    else if (c == 0xF4 && cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3))
      n = 4;
    if (n == 0) {
      out.push_back(0x110000 + c);
      ++i;
      continue;
    }
    char32_t v = n == 1 ? c : c & (0xFFu >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) v = (v << 6) | (b(i + k) & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

struct Matcher {
  const std::vector<char32_t>& p;
  const std::vector<char32_t>& t;
  std::map<std::pair<std::size_t, std::size_t>, bool> memo;

  // A class at p[i] == '['; sets `end` past "]" and `hit`. False when unclosed.
  bool read_class(std::size_t i, char32_t c, std::size_t& end, bool& hit) const {
    std::size_t j = i + 1;
    bool negated = false;
    if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
      negated = true;
      ++j;
    }
    bool in = false;
    for (bool first = true; j < p.size(); first = false) {
      if (p[j] == U']' && !first) {
        end = j + 1;
        hit = in != negated;
        return true;
      }
      if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
        in = in || (p[j] <= c && c <= p[j + 2]);
        j += 3;
      } else {
        in = in || p[j] == c;
        ++j;
      }
    }
    return false;
  }

  bool match(std::size_t i, std::size_t k) {
    const auto key = std::make_pair(i, k);
    if (const auto it = memo.find(key); it != memo.end()) return it->second;
    bool result;
    if (i == p.size()) {
      result = k == t.size();
    } else if (p[i] == U'*') {
      result = match(i + 1, k) || (k < t.size() && match(i, k + 1));
    } else if (k == t.size()) {
      result = false;
    } else if (p[i] == U'?') {
      result = match(i + 1, k + 1);
    } else if (p[i] == U'\\' && i + 1 < p.size()) {
      result = p[i + 1] == t[k] && match(i + 2, k + 1);
    } else if (std::size_t end = 0; p[i] == U'[' && read_class(i, t[k], end, result)) {
      result = result && match(end, k + 1);
    } else {
      result = p[i] == t[k] && match(i + 1, k + 1);
    }
    memo[key] = result;
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  if (size > 512) return 0;  // the reference is quadratic
  const auto [pattern, text] = vemlo::fuzz::split_lines<2>(vemlo::fuzz::as_text(data, size));
  const auto p = decode(pattern);
  const auto t = decode(text);
  Matcher reference{p, t, {}};
  const bool expected = reference.match(0, 0);
  check(vemlo::shell::glob_match(pattern, text) == expected, "agrees with the plain matcher",
        std::string(pattern) + " vs " + std::string(text) + (expected ? ": should match" : ": should not match"));

  std::string escaped;
  for (const char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
    escaped += c;
  }
  check(vemlo::shell::glob_match(escaped, text), "an escaped text matches itself", text);
  check(!vemlo::shell::glob_match(escaped, pattern) || pattern == text, "and only itself", text);
  return 0;
}
