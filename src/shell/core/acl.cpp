/*
 * Decides whether a caller, known by its window label, webview label and document address, may run
 * a command. Rule sources are compiled once into an allowed and a denied table, with labels
 * matched as globs and addresses as URL patterns. A question then goes from allows through
 * document_allows, which remembers answers, to admitting, where one fitting denied rule outweighs
 * every allowed one. The tables stay fixed once built, while the remembered decisions change under
 * a mutex of their own.
 */
#include "shell/acl.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace vemlo::shell {
namespace {

// ---- globs ---------------------------------------------------------------------

// Code points of the text. Each byte of an ill-formed sequence (overlong,
// surrogate, above U+10FFFF, truncated, stray) stands for itself, kept apart
// from every real code point, so that no two different texts compare equal.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.well_formed) {
      out.push_back(d.code_point);
    } else {
      // Byte 0xFF becomes 0x1100FF, for example, just past the last code point U+10FFFF.
      for (std::size_t k = 0; k < d.length; ++k) out.push_back(0x110000 + static_cast<unsigned char>(text[i + k]));
    }
    i += d.length;
  }
  return out;
}

// A default token is a literal. `value` counts only for literals, `negated` and `ranges` only for
// sets.
struct GlobToken {
  enum class Kind { literal, any, star, set } kind = Kind::literal;
  char32_t value = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool accepts(char32_t c) const {
    switch (kind) {
      case Kind::literal:
        return c == value;
      case Kind::any:
        return true;
      case Kind::set: {
        // Both ends of a range are included. A reversed range such as "z-a" holds nothing, so it
        // accepts no character, or every one when negated.
        const bool in = std::any_of(ranges.begin(), ranges.end(),
                                    [c](const auto& range) { return range.first <= c && c <= range.second; });
        return in != negated;
      }
      // A star takes no single character here; glob_match handles it before it asks accepts.
      case Kind::star:
        break;
    }
    return false;
  }
};

// Turns a pattern into tokens and never fails: syntax that does not complete falls back to literal
// characters.
std::vector<GlobToken> parse_glob(const std::vector<char32_t>& p) {
  std::vector<GlobToken> tokens;
  for (std::size_t i = 0; i < p.size(); ++i) {
    GlobToken token;
    if (p[i] == U'*') {
      token.kind = GlobToken::Kind::star;
    } else if (p[i] == U'?') {
      token.kind = GlobToken::Kind::any;
    } else if (p[i] == U'\\' && i + 1 < p.size()) {
      // The escaped character loses its meaning, so "\*" is a plain star. A backslash at the very
      // end fails the test above and stands for itself.
      token.value = p[++i];
    } else if (p[i] == U'[') {
      std::size_t j = i + 1;
      GlobToken set;
      set.kind = GlobToken::Kind::set;
      if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
        set.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < p.size(); first = false) {
        // A "]" in first place is a member, not the end: "[]a]" accepts "]" or "a".
        if (p[j] == U']' && !first) {
          closed = true;
          break;
        }
        // Inside a class every character is literal; "a-z" is a range.
        const char32_t low = p[j];
        char32_t high = low;
        // A "-" just before the closing bracket is no range, so "[a-]" accepts "a" and "-".
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          high = p[j + 2];
          j += 2;
        }
        set.ranges.emplace_back(low, high);
        ++j;
      }
      if (closed) {
        token = std::move(set);
        // Leaves i on the "]"; the loop's own step then moves past it.
        i = j;
      } else {
        // Without a closing bracket only the "[" is used up, and what follows is parsed afresh:
        // "[a*" is the literals "[" and "a", then a star.
        token.value = U'[';
      }
    } else {
      token.value = p[i];
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// ---- address patterns ----------------------------------------------------------

bool host_char(char c) {
  // "*" is the only pattern syntax let through; groups, braces and escapes are refused in a host
  // name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*';
}

// Used between the brackets of a host, where no "*" is accepted.
bool ipv6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

}  // namespace

// The pattern must cover the whole text, and an empty pattern matches only an empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  const auto tokens = parse_glob(code_points(pattern));
  const auto chars = code_points(text);
  // Greedy match with one backtrack point: every token but "*" takes exactly
  // one character, so the last "*" seen is the only choice worth revisiting.
  std::size_t t = 0, c = 0;
  std::optional<std::size_t> star_token, star_char;
  while (c < chars.size()) {
    if (t < tokens.size() && tokens[t].kind == GlobToken::Kind::star) {
      star_token = t++;
      // The star first takes nothing; each later mismatch makes it take one character more.
      star_char = c;
    } else if (t < tokens.size() && tokens[t].accepts(chars[c])) {
      ++t;
      ++c;
    } else if (star_token) {
      t = *star_token + 1;
      // With "a*c" on "abcc" the star takes "b", then "bc", before the "c" token meets the last
      // character.
      c = ++*star_char;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == GlobToken::Kind::star) ++t;
  return t == tokens.size();
}

Result<url::UrlPatternInit> complete_address_pattern(std::string_view source) {
  const auto bad = [source](std::string_view why) {
    return fail("invalid address pattern \"" + std::string(source) + "\": " + std::string(why));
  };
  const auto scheme_end = source.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return bad("expected a protocol followed by \"://\"");
  url::UrlPatternInit init;
  init.protocol = std::string(source.substr(0, scheme_end));
  // "?" may be a modifier here ("http{s}?"); the others would end the protocol early.
  if (init.protocol->find_first_of("/#@") != std::string::npos) return bad("the protocol holds a delimiter");

  std::string_view rest = source.substr(scheme_end + 3);
  const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  // Only the authority is searched, so an "@" in the path is accepted.
  if (authority.find('@') != std::string_view::npos) {
    return bad("user name and password are never restricted; leave them out");
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed \"[\" in the host");
    // The brackets stay part of the host; only the characters between them are checked.
    host = authority.substr(0, close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1, ipv6_char)) return bad("unexpected character in the host");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("unexpected text after the host");
      port = after.substr(1);
    }
  } else {
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      // Cuts at the first colon. A second one lands in the port text and fails the digit check
      // below.
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!std::all_of(host.begin(), host.end(), host_char)) return bad("unexpected character in the host");
  }
  if (host.empty()) return bad("no host");
  init.hostname.emplace();
  for (char c : host) {
    // In pattern text ":" starts a named group; an address's colons are literal.
    if (c == ':') *init.hostname += '\\';
    *init.hostname += c;
  }
  if (port) {
    const bool digits =
        !port->empty() && std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; });
    // A colon with nothing after it is refused too, since an empty port text counts as no digits.
    if (!digits && *port != "*") return bad("the port is neither digits nor \"*\"");
    init.port = std::string(*port);
  } else {
    // A host without a port: only the scheme's default port.
    init.port = "";
  }

  // The hash is cut off before the search is looked for, so in "/a#b?c" the hash is "b?c" and
  // there is no search.
  const auto hash_start = rest.find('#');
  std::string_view hash = hash_start == std::string_view::npos ? std::string_view{} : rest.substr(hash_start + 1);
  rest = rest.substr(0, std::min(hash_start, rest.size()));
  const auto search_start = rest.find('?');
  std::string_view search = search_start == std::string_view::npos ? std::string_view{} : rest.substr(search_start + 1);
  std::string_view path = rest.substr(0, std::min(search_start, rest.size()));

  // A bare host, with or without "/", covers every path. Likewise a missing or empty search or
  // hash restricts nothing.
  init.pathname = (path.empty() || path == "/") ? std::string("*") : std::string(path);
  init.search = search.empty() ? std::string("*") : std::string(search);
  init.hash = hash.empty() ? std::string("*") : std::string(hash);
  init.username = "*";
  init.password = "*";
  return init;
}

Result<url::UrlPattern> compile_address_pattern(std::string_view source) {
  auto init = complete_address_pattern(source);
  if (!init) return std::unexpected(init.error());
  auto pattern = url::UrlPattern::create(*init);
  if (!pattern) {
    return fail("invalid address pattern \"" + std::string(source) + "\": " + pattern.error().description);
  }
  return std::move(*pattern);
}

// A caller without an address can fit only rules without a remote part, and one with an address
// only rules that have it.
bool AccessRule::matches(const Caller& caller) const {
  if (!caller.url) return local_fits(caller);
  const auto parsed = url::Url::parse(*caller.url);
  return parsed && matches(caller, *parsed);
}

bool AccessRule::matches(const Caller& caller, const url::Url& address) const {
  // A match the matcher could not decide refuses, as no match does.
  if (!remote || !remote->pattern || remote->pattern->test(address) != url::UrlPatternMatch::yes) return false;
  return labels_fit(caller);
}

bool AccessRule::local_fits(const Caller& caller) const { return !remote && labels_fit(caller); }

// One fitting label is enough, of the webview or of the window. A rule with both lists empty fits
// nobody.
bool AccessRule::labels_fit(const Caller& caller) const {
  const auto matches_any = [](const std::vector<std::string>& globs, const std::string& label) {
    return std::any_of(globs.begin(), globs.end(),
                       [&label](const std::string& glob) { return glob_match(glob, label); });
  };
  return matches_any(webviews, caller.webview_label) || matches_any(windows, caller.window_label);
}

AccessRules::AccessRules(RuleTable allowed, RuleTable denied) {
  auto tables = std::make_shared<Tables>();
  tables->allowed = std::move(allowed);
  tables->denied = std::move(denied);
  tables_ = std::move(tables);
}

// The first pattern that does not compile fails the whole call, so no partial rule set comes out.
Result<AccessRules> AccessRules::compile(const RuleSourceTable& allowed, const RuleSourceTable& denied) {
  // Shared by both tables: a pattern text that occurs in many rules is compiled once and its
  // result shared.
  std::map<std::string, std::shared_ptr<const url::UrlPattern>, std::less<>> compiled;
  const auto build = [&compiled](const RuleSourceTable& sources) -> Result<RuleTable> {
    RuleTable table;
    for (const auto& [command, rules] : sources) {
      auto& entry = table[command];
      for (const auto& source : rules) {
        AccessRule rule{std::nullopt, source.windows, source.webviews, source.scope};
        if (source.remote) {
          auto it = compiled.find(*source.remote);
          if (it == compiled.end()) {
            auto pattern = compile_address_pattern(*source.remote);
            if (!pattern) return std::unexpected(pattern.error());
            it = compiled.emplace(*source.remote, std::make_shared<const url::UrlPattern>(std::move(*pattern))).first;
          }
          rule.remote = RemoteContext{*source.remote, it->second};
        }
        entry.push_back(std::move(rule));
      }
    }
    return table;
  };
  auto allowed_table = build(allowed);
  if (!allowed_table) return std::unexpected(allowed_table.error());
  auto denied_table = build(denied);
  if (!denied_table) return std::unexpected(denied_table.error());
  return AccessRules(std::move(*allowed_table), std::move(*denied_table));
}

// The pointers returned lead into the shared tables and must not outlive them. Only the labels and
// `url` of the caller count here; allows deals with the enclosing documents.
std::vector<const AccessRule*> AccessRules::admitting(std::string_view command, const Caller& caller) const {
  if (!tables_) return {};
  const std::vector<AccessRule>* denied = nullptr;
  const std::vector<AccessRule>* allowed = nullptr;
  {
    // The tables never change; the lock covers only the lookup.
    std::lock_guard lock(tables_->lookup);
    if (auto it = tables_->denied.find(command); it != tables_->denied.end()) denied = &it->second;
    if (auto it = tables_->allowed.find(command); it != tables_->allowed.end()) allowed = &it->second;
  }
  if (!denied && !allowed) return {};

  // The caller's address is parsed once for all rules; one that does not
  // parse fits no remote rule.
  std::optional<url::Url> address;
  if (caller.url) {
    auto parsed = url::Url::parse(*caller.url);
    if (parsed) address = std::move(*parsed);
  }
  const auto fits = [&](const AccessRule& rule) {
    if (!caller.url) return rule.local_fits(caller);
    // Without a parsed address neither denied nor allowed rules fit, so the answer is empty, a
    // refusal.
    return address && rule.matches(caller, *address);
  };
  if (denied && std::any_of(denied->begin(), denied->end(), fits)) return {};
  std::vector<const AccessRule*> admitted;
  if (allowed) {
    for (const auto& rule : *allowed) {
      if (fits(rule)) admitted.push_back(&rule);
    }
  }
  return admitted;
}

bool AccessRules::allows(std::string_view command, const Caller& caller) const {
  if (!tables_) return false;
  // A caller with an opaque origin reaches the rules only when `top_document` holds.
  if (caller.opaque_origin && !caller.top_document) return false;
  if (!document_allows(command, caller, caller.url)) return false;
  // Every document in the list must be admitted as well as the caller's own, so a permitted page
  // gains nothing inside one that is not. An empty list adds no condition.
  return std::ranges::all_of(caller.top_documents,
                             [&](const auto& top) { return document_allows(command, caller, top); });
}

// Relies on allows having checked that `tables_` is set.
bool AccessRules::document_allows(std::string_view command, const Caller& caller,
                                  const std::optional<std::string>& url) const {
  static constexpr std::size_t kMaxDecisions = 1024;
  // Each part is length-prefixed, so no two callers share a key.
  std::string key;
  for (std::string_view part :
       {command, std::string_view(caller.window_label), std::string_view(caller.webview_label)}) {
    // Command "open" with both labels "main" gives "4:open4:main4:main".
    key.append(std::to_string(part.size())).append(1, ':').append(part);
  }
  // The "u" keeps an empty address apart from none. Being last, the address needs no length.
  if (url) key.append(1, 'u').append(*url);
  {
    std::lock_guard lock(tables_->decisions_mutex);
    if (auto it = tables_->decisions.find(key); it != tables_->decisions.end()) return it->second;
  }
  Caller document{caller.window_label, caller.webview_label, url};
  // Runs without the decisions lock, so two threads may work out the same key. Both reach the same
  // answer, and emplace keeps the first.
  bool admitted = !admitting(command, document).empty();
  std::lock_guard lock(tables_->decisions_mutex);
  // Addresses come in endless variety, so the full store is emptied before it would pass 1024
  // entries; the cost is only working answers out again.
  if (tables_->decisions.size() >= kMaxDecisions) tables_->decisions.clear();
  tables_->decisions.emplace(std::move(key), admitted);
  return admitted;
}

const RuleTable& AccessRules::allowed() const {
  // Static, so the reference returned stays valid when there are no tables.
  static const RuleTable empty;
  return tables_ ? tables_->allowed : empty;
}

const RuleTable& AccessRules::denied() const {
  static const RuleTable empty;
  return tables_ ? tables_->denied : empty;
}

}  // namespace vemlo::shell
