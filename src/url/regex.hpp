// Internal: compiled regular expressions, backed by GLib's GRegex (PCRE2).
//
// Matching runs PCRE2's interpreter, not its JIT: the JIT's fixed stack
// overflows on patterns such as "^((?:[^/]+?)(?:/(?:[^/]+?))*)$" from a few
// thousand characters of input, which would turn long inputs into
// non-matches. The interpreter keeps its backtracking state on the heap;
// explicit match and heap limits bound the work per match, and a match that
// hits them is an error: it was not decided either way.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GRegex GRegex;

namespace vemlo::url::detail {

class Regex {
 public:
  // Compiles a PCRE2 pattern (as produced by translate_js_regex).
  static std::expected<Regex, std::string> compile(const std::string& pattern, bool ignore_case);

  using Captures = std::vector<std::optional<std::string>>;
  // Finds the first match (anchoring is up to the pattern). Returns nullopt
  // when there is none; otherwise the whole match followed by capture groups
  // 1..N by number, nullopt for groups that did not participate. An error
  // when the match runs into the limits before it is decided.
  std::expected<std::optional<Captures>, std::string> exec(std::string_view subject) const;
  // The number of the named capture group, or -1.
  int group_number(const std::string& name) const;

 private:
  std::shared_ptr<GRegex> re_;  // immutable once compiled; safe to share across threads
};

}  // namespace vemlo::url::detail
