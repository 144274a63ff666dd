// Internal: translation of ECMAScript regular expressions (the "v" flag
// syntax that URL patterns compile with) into PCRE2 patterns for GRegex.
//
// The translation validates the ECMAScript grammar, so that a pattern that a
// browser rejects is rejected here too, and PCRE2-only syntax ((?R), \H,
// possessive quantifiers, verbs, ...) never reaches PCRE2. Character
// classes, including v-mode set operations ("--", "&&", \q{...}), are
// computed into explicit code point sets with ICU, so \d, \w, \s and "."
// keep their ECMAScript meaning whatever PCRE2's defaults are.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vemlo::url::detail {

struct TranslatedRegex {
  std::string pattern;    // PCRE2 syntax, UTF-8
  int capture_count = 0;  // ECMAScript capture groups (unnamed and named)
};

// The PCRE2 name of ECMAScript capture group `index` (1-based) in a
// translated pattern. Groups are addressed by these names because the
// translation adds capture groups of its own.
std::string capture_group_name(int index);

// `source` is the pattern text between the slashes of a regular expression
// literal; `ignore_case` is the "i" flag. On failure returns a description of
// the syntax error.
std::expected<TranslatedRegex, std::string> translate_js_regex(std::string_view source, bool ignore_case);

// Number of capturing groups in `source` (unnamed and named), which must be
// a well-formed pattern.
int count_capturing_groups(std::string_view source);

}  // namespace vemlo::url::detail
