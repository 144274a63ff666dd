// URL patterns. Input lines: options ("i" for ignore case), the constructor
// string, a URL to match, and the rest as a base URL (none when empty).
// Properties: test() agrees with exec(), and with matching the parsed URL.
// The components of a created pattern are also fed back as a dictionary, for
// the sanitizers only: that need not give the same pattern, nor any (a hash
// pattern "#x" loses its "#" there, and a port pattern "080" becomes "80" only
// when compiled, after the check for the default port; both as the URL
// Pattern standard has it).
#include <string>

#include "check.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

using namespace vemlo::url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  if (size > 4096) return 0;  // the matcher's limits, not the parser, decide beyond
  const auto [flags, source, input, base_text] = vemlo::fuzz::split_lines<4>(vemlo::fuzz::as_text(data, size));
  UrlPatternOptions options;
  options.ignore_case = flags == "i";
  const std::optional<std::string_view> base = base_text.empty() ? std::nullopt : std::optional(base_text);
  const auto pattern = UrlPattern::create(source, base, options);
  if (!pattern) return 0;

  const auto renormalized = [&](const UrlPattern& p) {
    UrlPatternInit init;
    init.protocol = p.protocol();
    init.username = p.username();
    init.password = p.password();
    init.hostname = p.hostname();
    init.port = p.port();
    init.pathname = p.pathname();
    init.search = p.search();
    init.hash = p.hash();
    return UrlPattern::create(init, options);
  };
  (void)renormalized(*pattern);

  const UrlPatternMatch tested = pattern->test(input);
  const auto result = pattern->exec(input);
  const UrlPatternMatch executed =
      !result ? UrlPatternMatch::undecided : (*result ? UrlPatternMatch::yes : UrlPatternMatch::no);
  check(tested == executed, "test() agrees with exec()", input);
  if (const auto url = Url::parse(input)) {
    check(pattern->test(*url) == tested, "matching the text and the parsed URL agree", input);
  }
  return 0;
}
