#pragma once
// Which windows and pages may call which command.
//
// Two tables keyed by command name, each entry a list of rules. A rule names an
// execution context (the shell's own pages, or remote pages whose address
// matches a URL pattern) and the window and web view labels it covers. A call
// is admitted when no denied rule matches it and at least one allowed rule
// does. A default-constructed AccessRules refuses everything.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/error.hpp"
#include "shell/ipc.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace vemlo::shell {

// Shell-style glob, compared case-sensitively code point by code point:
// "*" any run, "?" one character, "[abc]" / "[a-z]" a class ("[!...]" or
// "[^...]" negated; "]" first in a class is literal; inside a class every
// other character is literal too), "\" makes the next character literal. An
// unclosed "[" is literal.
bool glob_match(std::string_view pattern, std::string_view text);

// An address pattern written as text:
//   protocol "://" host [":" port] [path] ["?" search] ["#" hash]
// The protocol, path, search and hash are URL-pattern text; the host is a
// domain or address with "*" as its only wildcard (or "[...]" for IPv6); the
// port is digits or "*". Completed as follows: no port means the empty port
// (only the scheme's default port); a missing or empty search or hash, or a
// missing, empty or "/" path, means "*"; user name and password are not
// restricted. A user name or password in the text is refused rather than
// silently dropped, and so is anything else outside this form.
Result<url::UrlPatternInit> complete_address_pattern(std::string_view source);
Result<url::UrlPattern> compile_address_pattern(std::string_view source);

struct RemoteContext {
  std::string source;                              // the pattern as written
  std::shared_ptr<const url::UrlPattern> pattern;  // compiled once, shared by rules
};

struct AccessRule {
  std::optional<RemoteContext> remote;  // nullopt: the shell's own (local) pages
  std::vector<std::string> windows;     // label globs
  std::vector<std::string> webviews;    // label globs
  std::optional<std::uint64_t> scope;   // scope reference, unused by the check itself

  bool is_local() const { return !remote.has_value(); }
  // The caller's context fits, and its web view label or window label matches a glob.
  bool matches(const Caller& caller) const;
  // The same for a remote caller whose address has been parsed already.
  bool matches(const Caller& caller, const url::Url& address) const;
  bool local_fits(const Caller& caller) const;

 private:
  bool labels_fit(const Caller& caller) const;
};

using RuleTable = std::map<std::string, std::vector<AccessRule>, std::less<>>;

// Rules as text, the form in which a program carries them.
struct RuleSource {
  std::optional<std::string> remote;  // address pattern; nullopt: local
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;
};
using RuleSourceTable = std::vector<std::pair<std::string, std::vector<RuleSource>>>;

class AccessRules {
 public:
  AccessRules() = default;
  AccessRules(RuleTable allowed, RuleTable denied);

  // Compiles every distinct address pattern once. Entries with the same
  // command are merged in order.
  static Result<AccessRules> compile(const RuleSourceTable& allowed, const RuleSourceTable& denied);

  // A call is admitted when the calling document's address is, its origin is
  // not opaque unless it is the window's top document, and every address of
  // the top document is admitted as well. Decisions are remembered per
  // command and address (a page makes many calls from one address), so
  // repeated calls skip the URL parse and pattern match.
  bool allows(std::string_view command, const Caller& caller) const;

  // The allowed rules that admit the call; empty when it is refused (no
  // allowed rule matches, or a denied rule does).
  std::vector<const AccessRule*> admitting(std::string_view command, const Caller& caller) const;

  const RuleTable& allowed() const;
  const RuleTable& denied() const;

 private:
  bool document_allows(std::string_view command, const Caller& caller, const std::optional<std::string>& url) const;

  // Read-only after construction and shared by copies.
  struct Tables {
    RuleTable allowed;
    RuleTable denied;
    mutable std::mutex lookup;
    mutable std::mutex decisions_mutex;
    mutable std::map<std::string, bool, std::less<>> decisions;
  };
  std::shared_ptr<const Tables> tables_;
};

}  // namespace vemlo::shell
