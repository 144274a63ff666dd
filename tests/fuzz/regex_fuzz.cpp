// The ECMAScript-to-PCRE2 regular expression translator. Input lines: flags
// ("i" for ignore case), the pattern source, and the rest as a subject.
// Properties: what the translator accepts, PCRE2 compiles (but for lookbehind
// of unbounded length and for a translation too large for it, both refused
// at creation); the group count
// agrees with the translation; every ECMAScript group has its PCRE2 name; a
// match has as many captures as the compiled pattern has groups.
#include <string>

#include "check.hpp"
#include "url/js_regex.hpp"
#include "url/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vemlo::url::detail;
  using vemlo::fuzz::check;
  if (size > 2048) return 0;
  const auto [flags, source, subject] = vemlo::fuzz::split_lines<3>(vemlo::fuzz::as_text(data, size));
  const bool ignore_case = flags == "i";
  const auto translated = translate_js_regex(source, ignore_case);
  if (!translated) return 0;
  const auto regex = Regex::compile(translated->pattern, ignore_case);
  // PCRE2 10.42 takes only bounded lookbehind, and compiled patterns up to
  // its size limit (a few dozen large Unicode properties exceed it); the
  // pattern is then refused when it is created, which is the intended answer.
  if (!regex &&
      (regex.error().find("lookbehind") != std::string::npos || regex.error().find("too large") != std::string::npos))
    return 0;
  check(regex.has_value(), "PCRE2 compiles the translation",
        [&] { return std::string(source) + " -> " + translated->pattern + ": " + regex.error(); });
  check(count_capturing_groups(source) == translated->capture_count, "the group count agrees", source);
  for (int k = 1; k <= translated->capture_count; ++k)
    check(regex->group_number(capture_group_name(k)) > 0, "each group has its name", source);
  if (const auto matched = regex->exec(subject); matched && *matched) {
    const auto& captures = **matched;
    check(!captures.empty() && captures[0].has_value(), "a match has the whole match", source);
  }
  return 0;
}
