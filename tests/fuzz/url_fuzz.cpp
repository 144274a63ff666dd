// URL parsing. Input: the URL, then optionally a line feed and a base URL.
// Properties: a parsed URL's href parses again to the same href and the same
// components (href is a fixed point), and every getter gives the same text on
// each call.
#include <array>
#include <string>
#include <utility>

#include "check.hpp"
#include "url/url.hpp"

namespace {

using vemlo::url::Url;

std::array<std::string, 11> parts(const Url& u) {
  return {u.href(),     u.origin(), u.protocol(), u.username(), u.password(), u.host(),
          u.hostname(), u.port(),   u.pathname(), u.search(),   u.hash()};
}

void check_url(const Url& url, std::string_view input) {
  using vemlo::fuzz::check;
  const auto first = parts(url);
  check(first == parts(url), "getters give the same text on each call", input);
  const auto again = Url::parse(first[0]);
  check(again.has_value(), "href parses again", first[0]);
  const auto second = parts(*again);
  for (std::size_t i = 0; i < first.size(); ++i)
    check(first[i] == second[i], "href is a fixed point", first[i] + " -> " + second[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemlo::fuzz::as_text(data, size);
  if (auto url = Url::parse(text)) check_url(*url, text);
  const std::size_t split = text.find('\n');
  if (split != std::string_view::npos) {
    const std::string_view input = text.substr(0, split);
    const auto base = Url::parse(text.substr(split + 1));
    if (base) {
      if (auto url = Url::parse(input, &*base)) check_url(*url, text);
      // The string form of the base gives the same result as the parsed one.
      const auto a = Url::parse(input, &*base);
      const auto b = Url::parse(input, text.substr(split + 1));
      vemlo::fuzz::check(a.has_value() == b.has_value() && (!a || a->href() == b->href()),
                         "a base as text and as a URL agree", text);
    }
  }
  return 0;
}
