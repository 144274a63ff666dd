// Installer file names from the page. Properties: a clean name is one plain
// file name (no separator, not "." or "..", no leading or trailing dot, only
// [A-Za-z0-9._-], at most kNameLimit bytes, a known ending), it is what the
// documented rule gives, and cleaning it again changes nothing.
#include <string>

#include "check.hpp"
#include "program/update/update.hpp"

namespace {

// The documented rule, step by step.
std::optional<std::string> by_the_rule(std::string_view name) {
  std::string last;
  for (const char c : name) {
    if (c == '/' || c == '\\')
      last.clear();
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
             c == '_')
      last.push_back(c);
  }
  while (!last.empty() && last.front() == '.') last.erase(0, 1);
  while (!last.empty() && last.back() == '.') last.pop_back();
  if (last.empty() || last.size() > vemlo::update::kNameLimit) return std::nullopt;
  std::string lower = last;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string_view ending : {".exe", ".msi", ".appimage", ".deb"})
    if (lower.ends_with(ending)) return last;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  const std::string_view input = vemlo::fuzz::as_text(data, size);
  const auto clean = vemlo::update::clean_installer_name(input);
  const auto expected = by_the_rule(input);
  check(clean.has_value() == expected.has_value(), "accepts what the rule accepts", input);
  if (!clean) {
    check(clean.error() == vemlo::update::kBadNameText || clean.error() == vemlo::update::kUnsupportedKindText,
          "a refusal is one of the two answers", input);
    return 0;
  }
  check(*clean == *expected, "gives what the rule gives", input);
  check(clean->find_first_of("/\\") == std::string::npos && *clean != "." && *clean != ".." && clean->front() != '.' &&
            clean->back() != '.',
        "a plain file name", *clean);
  const auto again = vemlo::update::clean_installer_name(*clean);
  check(again.has_value() && *again == *clean, "cleaning is idempotent", *clean);
  return 0;
}
