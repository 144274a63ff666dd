// What a fuzz target does when a property fails: say which, show the input,
// and abort, so that libFuzzer (and the corpus replay) stop on it.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace vemlo::fuzz {

inline std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail, std::source_location where) {
  std::fprintf(stderr, "%s:%u: property failed: %.*s\n  %s\n", where.file_name(), static_cast<unsigned>(where.line()),
               static_cast<int>(what.size()), what.data(), escaped(detail).c_str());
  std::abort();
}

// `detail` is printed escaped: the input, or the two values that differ.
inline void check(bool holds, std::string_view what, std::string_view detail = {},
                  std::source_location where = std::source_location::current()) {
  if (!holds) fail(what, detail, where);
}

// The same, for a detail that costs something to make: made only when the
// property fails.
template <std::invocable Detail>
void check(bool holds, std::string_view what, Detail&& detail,
           std::source_location where = std::source_location::current()) {
  if (!holds) fail(what, std::forward<Detail>(detail)(), where);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `count` line feeds: lines 0..count-1, then the rest.
template <std::size_t N>
std::array<std::string_view, N> split_lines(std::string_view text) {
  std::array<std::string_view, N> parts{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t end = text.find('\n');
    parts[i] = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  parts[N - 1] = text;
  return parts;
}

}  // namespace vemlo::fuzz
