// URL patterns following the WHATWG URL Pattern Standard
// (https://urlpattern.spec.whatwg.org/).
//
// A UrlPattern is immutable once created. Copies share the compiled
// patterns, and test()/exec() may run on several threads at once.
//
// Component regular expressions use ECMAScript syntax with the "v" flag, as
// in browsers; they are validated against that grammar and run by PCRE2
// (through GLib's GRegex) with bounded backtracking. A match that would
// exceed the bound is not decided: exec() answers it with an error, and
// test() with UrlPatternMatch::undecided.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "url/url.hpp"

namespace vemlo::url {

// The URLPatternInit dictionary: absent members are std::nullopt.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

// One component's match: the canonicalized input and the matching groups in
// pattern order ("0", "1", ... for unnamed groups); nullopt for a group that
// did not participate (undefined in JavaScript).
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  // The value of group `name`, or nullopt when absent or not participating.
  std::optional<std::string> group(std::string_view name) const;
};

using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;  // the arguments given to exec()
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // applies to the pathname, search and hash components
};

// What test() answers. There is deliberately no conversion to bool: a
// caller must say what an undecided match means to it (an access check
// refuses).
enum class UrlPatternMatch { no, yes, undecided };

namespace detail {
struct CompiledUrlPattern;
}

class UrlPattern {
 public:
  // Copies share the compiled pattern. There are no separate move
  // operations, so a moved-from pattern stays a valid copy.
  UrlPattern(const UrlPattern&) = default;
  UrlPattern& operator=(const UrlPattern&) = default;
  ~UrlPattern() = default;

  // From a constructor string such as "https://*.example.com/:path*",
  // relative to `base_url` when given. Fails on invalid pattern syntax, an
  // invalid regular expression, a relative pattern without a base, or an
  // unparseable base URL.
  static std::expected<UrlPattern, Error> create(std::string_view pattern,
                                                 std::optional<std::string_view> base_url = {},
                                                 UrlPatternOptions options = {});
  // From component patterns; absent components match anything ("*"), or are
  // taken from init.base_url where the standard says so.
  static std::expected<UrlPattern, Error> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Whether the URL (parsed against `base_url` when given) matches every
  // component. No when either does not parse.
  UrlPatternMatch test(std::string_view url, std::optional<std::string_view> base_url = {}) const;
  // Whether the components (canonicalized as URL parts; missing ones are
  // empty, or come from input.base_url) match. No when they do not
  // canonicalize.
  UrlPatternMatch test(const UrlPatternInit& input) const;
  // Whether an already-parsed URL matches.
  UrlPatternMatch test(const Url& url) const;

  // As test(), with the matched groups of each component: nullopt for no
  // match, an error for an undecided one.
  using ExecResult = std::expected<std::optional<UrlPatternResult>, Error>;
  ExecResult exec(std::string_view url, std::optional<std::string_view> base_url = {}) const;
  ExecResult exec(const UrlPatternInit& input) const;
  ExecResult exec(const Url& url) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // True when some component uses a custom regular expression group.
  bool has_regexp_groups() const;

 private:
  explicit UrlPattern(std::shared_ptr<const detail::CompiledUrlPattern> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const detail::CompiledUrlPattern> impl_;
};

}  // namespace vemlo::url
