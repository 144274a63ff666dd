/*
 * Identifies one run of a process by its pid together with its start time from /proc, because the
 * system reuses pids. owner_tag() and parse_owner_tag() turn the pair into text such as "120-4567"
 * and back, and is_running() reads the start time again and compares.
 */
#include "shell/run_owner.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace vemlo::shell {
namespace {

template <class Number>
bool parse_number(std::string_view digits, Number& value) {
  const char* end = digits.data() + digits.size();
  const auto [ptr, error] = std::from_chars(digits.data(), end, value);
  // The whole text has to be the number: "12x" stops early at x and is refused.
  return !digits.empty() && error == std::errc{} && ptr == end;
}

}  // namespace

std::optional<unsigned long long> process_start(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name, field 2, stands in parentheses and may hold anything.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // The rest begins with the space before field 3, so twenty passes leave field 22 in front.
  std::string_view rest = std::string_view(text).substr(close + 1);
  // Fields 3 onwards are separated by single spaces; the start time is field 22.
  for (int field = 2; field < 22; ++field) {
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  unsigned long long start = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  if (ec != std::errc{} || ptr == rest.data()) return std::nullopt;
  return start;
}

RunOwner this_run() {
  // Read once and kept; the start is 0 when /proc gave none.
  static const RunOwner self{getpid(), process_start(getpid()).value_or(0)};
  return self;
}

bool is_running(const RunOwner& owner) {
  if (owner == this_run()) return true;
  const auto start = process_start(owner.pid);
  return start && *start == owner.start;
}

std::string owner_tag(const RunOwner& owner) { return std::to_string(owner.pid) + "-" + std::to_string(owner.start); }

std::optional<RunOwner> parse_owner_tag(std::string_view tag) {
  // The first dash splits, so "-5-7" has an empty pid and is refused.
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  RunOwner owner;
  if (!parse_number(tag.substr(0, dash), owner.pid) || !parse_number(tag.substr(dash + 1), owner.start) ||
      owner.pid <= 0) {
    return std::nullopt;
  }
  return owner;
}

}  // namespace vemlo::shell
