// URL patterns. Input lines: options ("i" for ignore case), the constructor
// string, a URL to match, and the rest as a base URL (none when empty).
// Properties: creation either fails or gives a pattern whose normalized
// components create the same pattern again; test() agrees with exec(), and
// with matching the parsed URL.
#include <string>

#include "check.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace {

using namespace vemlo::url;

std::string components(const UrlPattern& p) {
  return p.protocol() + "\n" + p.username() + "\n" + p.password() + "\n" + p.hostname() + "\n" + p.port() + "\n" +
         p.pathname() + "\n" + p.search() + "\n" + p.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  if (size > 4096) return 0;  // the matcher's limits, not the parser, decide beyond
  const auto [flags, source, input, base_text] = vemlo::fuzz::split_lines<4>(vemlo::fuzz::as_text(data, size));
  UrlPatternOptions options;
  options.ignore_case = flags == "i";
  const std::optional<std::string_view> base = base_text.empty() ? std::nullopt : std::optional(base_text);
  const auto pattern = UrlPattern::create(source, base, options);
  if (!pattern) return 0;

  UrlPatternInit init;
  init.protocol = pattern->protocol();
  init.username = pattern->username();
  init.password = pattern->password();
  init.hostname = pattern->hostname();
  init.port = pattern->port();
  init.pathname = pattern->pathname();
  init.search = pattern->search();
  init.hash = pattern->hash();
  const auto again = UrlPattern::create(init, options);
  check(again.has_value(), "the normalized components create a pattern", components(*pattern));
  check(components(*again) == components(*pattern), "normalizing is idempotent",
        components(*pattern) + "\n->\n" + components(*again));

  const bool tested = pattern->test(input);
  const auto result = pattern->exec(input);
  check(tested == result.has_value(), "test() agrees with exec()", input);
  if (const auto url = Url::parse(input)) {
    check(pattern->test(*url) == tested, "matching the text and the parsed URL agree", input);
  }
  return 0;
}
