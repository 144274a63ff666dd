// URL Pattern Standard, section 1 (URL patterns) and section 4
// (canonicalization and URLPatternInit processing).

#include "url/url_pattern.hpp"

#include <algorithm>
#include <array>

#include "url/encoding.hpp"
#include "url/js_regex.hpp"
#include "url/pattern_parser.hpp"
#include "url/regex.hpp"
#include "url/url_canon.hpp"

namespace vemlo::url {

namespace detail {

// What a component's regular expression amounts to, where that is simpler to
// match without it.
enum class Shape {
  // The default: the compiled expression decides every match. The other two shapes are shortcuts
  // and must give the same captures the expression would.
  regex,
  fixed_text,  // fixed text only, case-sensitive: the text itself
  anything,    // "*": any text without line terminators, as group 1
};

// One compiled URL component. names and group_indices run in parallel: entry i of one belongs to
// entry i of the other, and match_component indexes both with the same i. The regex is kept even
// when shape names a shortcut, because component_exec falls back to it for some inputs.
struct Component {
  std::string pattern_string;
  Regex regex;
  std::vector<std::string> names;
  std::vector<int> group_indices;  // capture group of each name
  bool has_regexp_groups = false;
  Shape shape = Shape::regex;
  std::string fixed_text;  // for Shape::fixed_text
};

// The eight compiled components. create_pattern fills them in and then hands the object out as
// const, so matching only reads it.
struct CompiledUrlPattern {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

std::unexpected<Error> type_error(std::string description) { return std::unexpected(Error{std::move(description)}); }

// These strings are the delimiter and the prefix of the standard's pattern options. With "." as
// the delimiter a plain ":name" in a hostname stops at the next dot, and in a pathname it stops at
// the next "/". The pathname prefix "/" lets "/:id?" make the slash optional together with the
// name.
const Options kDefaultOptions{"", "", false};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

// The texts tried against a protocol pattern to learn whether it can match a special scheme.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

// --- encoding callbacks ---------------------------------------------------------

std::expected<std::string, Error> encode_protocol(std::string_view v) { return canonicalize_protocol(v); }
// Several canonicalizers cannot fail and return a plain string. These wrappers give them all the
// one signature that EncodingCallback needs.
std::expected<std::string, Error> encode_username(std::string_view v) { return canonicalize_username(v); }
std::expected<std::string, Error> encode_password(std::string_view v) { return canonicalize_password(v); }
std::expected<std::string, Error> encode_hostname(std::string_view v) { return canonicalize_hostname(v); }
std::expected<std::string, Error> encode_ipv6_hostname(std::string_view v) { return canonicalize_ipv6_hostname(v); }
// No protocol is passed, since a piece of a port pattern is encoded without knowing the scheme. A
// default port is dropped in create_pattern instead.
std::expected<std::string, Error> encode_port(std::string_view v) { return canonicalize_port(v, std::nullopt); }
std::expected<std::string, Error> encode_pathname(std::string_view v) { return canonicalize_pathname(v); }
std::expected<std::string, Error> encode_opaque_pathname(std::string_view v) { return canonicalize_opaque_pathname(v); }
std::expected<std::string, Error> encode_search(std::string_view v) { return canonicalize_search(v); }
std::expected<std::string, Error> encode_hash(std::string_view v) { return canonicalize_hash(v); }

// --- components ------------------------------------------------------------------

std::expected<Component, Error> compile_any_component(std::string_view input, EncodingCallback encode,
                                                      const Options& options) {
  // The parser runs the encoding callback on the fixed text of the pattern, so the parts already
  // hold canonical text and can be compared directly with the components of a parsed URL.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  const RegexAndNames generated = generate_regex_and_names(*parts, options);
  // The generated expression is in JavaScript syntax and has to be translated before Regex can
  // compile it. Either step can refuse it, and each has its own error text.
  auto translated = translate_js_regex(generated.regex, options.ignore_case);
  if (!translated) return type_error("invalid regular expression: " + translated.error());
  auto regex = Regex::compile(translated->pattern, options.ignore_case);
  if (!regex) return type_error("regular expression not supported: " + regex.error());
  Component c;
  c.regex = std::move(*regex);
  c.names = generated.names;
  // Each matching group is one capture group, followed by the capture groups
  // of its own regular expression (twice when a repeated group with a
  // prefix or suffix spells it out twice).
  int next = 1;
  // next counts groups as they stand in the generated expression, not parts. For a part with the
  // value "a(b)" at next = 1, the part takes group 1 and its inner group takes 2, so the following
  // part starts at 3. If the part is repeated and has a prefix, the inner group counts twice and
  // the following part starts at 4.
  for (const Part& part : *parts) {
    if (part.type == PartType::fixed_text) continue;
    // The number is looked up by group name in the compiled expression rather than taken from
    // next, so it stays right if translation changes the numbering. Fixed text pushes nothing,
    // which keeps this list in step with the names.
    c.group_indices.push_back(c.regex.group_number(capture_group_name(next)));
    int inner = part.type == PartType::regexp ? count_capturing_groups(part.value) : 0;
    const bool repeated = part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
    if (repeated && (!part.prefix.empty() || !part.suffix.empty())) inner *= 2;
    next += 1 + inner;
    if (part.type == PartType::regexp) c.has_regexp_groups = true;
  }
  c.pattern_string = generate_pattern_string(*parts, options);
  // A modifier such as "?" on fixed text allows more than one matching text, so such a part rules
  // the shortcut out. An empty part list passes the test and gives an empty fixed_text, which
  // matches only empty input.
  const bool fixed = std::ranges::all_of(
      *parts, [](const Part& part) { return part.type == PartType::fixed_text && part.modifier == Modifier::none; });
  // With ignore_case the plain comparison in component_exec would be too strict, so the expression
  // stays in charge.
  if (fixed && !options.ignore_case) {
    c.shape = Shape::fixed_text;
    // Joining the values gives the whole text that must match, as all these parts are plain fixed
    // text.
    for (const Part& part : *parts) c.fixed_text += part.value;
  }
  return c;
}

// "*", what every component left out is, gives the same component whatever
// the component, its encoding and its delimiters: it is compiled once.
Component make_full_wildcard_component(bool ignore_case) {
  // The Options are copied because the shared constant must keep ignore_case false. Any callback
  // would do here, since "*" holds no fixed text to encode.
  Options options = kDefaultOptions;
  options.ignore_case = ignore_case;
  Component c = *compile_any_component("*", encode_username, options);
  c.shape = Shape::anything;
  return c;
}

// Both variants are built on the first call, whichever is asked for. Initialization of
// function-local statics is thread-safe, and the returned reference stays valid until the program
// exits.
const Component& full_wildcard_component(bool ignore_case) {
  static const Component kCaseSensitive = make_full_wildcard_component(false);
  static const Component kIgnoreCase = make_full_wildcard_component(true);
  return ignore_case ? kIgnoreCase : kCaseSensitive;
}

// The result is a copy of the cached component, so the caller may move from it without touching
// the shared one.
std::expected<Component, Error> compile_component(std::string_view input, EncodingCallback encode,
                                                  const Options& options) {
  if (input == "*") return full_wildcard_component(options.ignore_case);
  return compile_any_component(input, encode, options);
}

// What "." leaves out: LF, CR, and U+2028 and U+2029 in UTF-8.
bool has_line_terminator(std::string_view text) {
  // U+2028 and U+2029 are searched for as whole three-byte sequences. Looking for their single
  // bytes would also hit other characters that share them.
  return text.find_first_of("\n\r") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Beyond this, "*" is left to the expression, which may run into its limits.
constexpr std::size_t kWildcardShortcutLimit = 1 << 20;

// The captures of the component's expression on `input`: the whole match,
// then groups 1..N; nullopt when it does not match.
std::expected<std::optional<Regex::Captures>, std::string> component_exec(const Component& c, std::string_view input) {
  // The expression sees well-formed text (Regex::exec); so do the shortcuts.
  if (c.shape != Shape::regex && is_well_formed_utf8(input)) {
    // Text that differs is a plain non-match. On a match the only capture is the whole text,
    // because fixed text makes no groups.
    if (c.shape == Shape::fixed_text) {
      if (input != c.fixed_text) return std::optional<Regex::Captures>();
      return Regex::Captures{std::string(input)};
    }
    // When the input is too long or holds a line terminator, control falls through to the
    // expression, which then gives the answer. The two equal strings are the whole match and group
    // 1, which "*" captures in full.
    if (input.size() <= kWildcardShortcutLimit && !has_line_terminator(input))
      return Regex::Captures{std::string(input), std::string(input)};
  }
  return c.regex.exec(input);
}

// Tells whether the pattern matches at least one special scheme, not whether it matches nothing
// else: "http{s}?" and "*" both give true. An error means that matching itself failed, which is
// different from false.
std::expected<bool, Error> protocol_component_matches_special_scheme(const Component& protocol) {
  for (const auto scheme : kSpecialSchemes) {
    const auto matched = component_exec(protocol, scheme);
    if (!matched) return type_error("protocol pattern: " + matched.error());
    if (matched->has_value()) return true;
  }
  return false;
}

// There are three outcomes: an error when the expression could not be run to an answer, nullopt
// when the input does not match, and a result with the named groups when it does.
std::expected<std::optional<UrlPatternComponentResult>, Error> match_component(const Component& c,
                                                                               const std::string& input) {
  auto captures = component_exec(c, input);
  if (!captures) return std::unexpected(Error{captures.error()});
  if (!*captures) return std::nullopt;
  UrlPatternComponentResult result;
  result.input = input;
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    const auto index = static_cast<std::size_t>(c.group_indices[i]);
    std::optional<std::string> value;
    // The group keeps nullopt when its number is out of range. A negative number also ends up
    // here, because the cast to size_t turns it into a huge value that fails the upper bound.
    if (index >= 1 && index < (*captures)->size()) value = (**captures)[index];
    result.groups.emplace_back(c.names[i], std::move(value));
  }
  return result;
}

// --- URLPatternInit processing (section 4.2) ------------------------------------

enum class InitType { pattern, url };

// Text from a base URL is literal. In a pattern it must be escaped, or a "*" in the base path
// would act as a wildcard. As match input it is used as it is.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// A pattern may also write its leading slash as "\/" or "{/", and both count as absolute. In a URL
// input those characters have no such meaning, so only a plain "/" counts. The size check guards
// the reads of input[1].
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// Turns an init into component texts. For InitType::pattern the given texts are kept as pattern
// source, to be encoded later during compilation; for InitType::url they are canonicalized here
// and can fail. Values from the base URL go in first and the given members then overwrite them.
// The protocol has to come before the port and the pathname, which both read result.protocol.
std::expected<UrlPatternInit, Error> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  if (type == InitType::url) {
    // For inputs every component starts out empty; for patterns, absent.
    result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
        result.search = result.hash = std::string();
  }
  // Declared outside the block because the pathname step below needs the base again.
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return type_error("invalid base URL: " + parsed.error().description);
    base_url = std::move(*parsed);
    const Url& b = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
    // User name and password are not inherited by patterns. They stay absent there, and
    // create_pattern turns them into "*", so credentials in a base URL do not restrict what
    // matches.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = process_base_url_string(b.username(), type);
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username && !init.password)
      result.password = process_base_url_string(b.password(), type);
    if (!init.protocol && !init.hostname) result.hostname = process_base_url_string(b.hostname(), type);
    // A port is empty or decimal digits, so it needs no escaping even in a pattern.
    if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(b.pathname(), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      const std::string query = b.search();
      // The getter returns the query with its "?", which components leave out. The empty case must
      // be tested first, since substr(1) on an empty string throws.
      result.search = process_base_url_string(query.empty() ? query : query.substr(1), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      const std::string fragment = b.hash();
      result.hash = process_base_url_string(fragment.empty() ? fragment : fragment.substr(1), type);
    }
  }
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    // One trailing ":" is accepted, so "https:" and "https" mean the same. Further colons stay in
    // the text.
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    if (type == InitType::pattern) {
      result.protocol = std::string(stripped);
    } else {
      auto canon = canonicalize_protocol(stripped);
      if (!canon) return std::unexpected(canon.error());
      result.protocol = std::move(*canon);
    }
  }
  if (init.username)
    result.username = type == InitType::pattern ? *init.username : canonicalize_username(*init.username);
  if (init.password)
    result.password = type == InitType::pattern ? *init.password : canonicalize_password(*init.password);
  if (init.hostname) {
    if (type == InitType::pattern) {
      result.hostname = *init.hostname;
    } else {
      auto canon = canonicalize_hostname(*init.hostname);
      if (!canon) return std::unexpected(canon.error());
      result.hostname = std::move(*canon);
    }
  }
  if (init.port) {
    if (type == InitType::pattern) {
      result.port = *init.port;
    } else {
      // result.protocol is final by now: given and canonicalized, taken from the base, or empty.
      // It is passed along so that a port equal to the scheme's default can be treated as no port.
      auto canon = canonicalize_port(*init.port, result.protocol);
      if (!canon) return std::unexpected(canon.error());
      result.port = std::move(*canon);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is resolved against the directory of the base path. This also happens
    // when the init gives its own protocol or hostname, as only the base URL itself is looked at.
    // A base with an opaque path has no directory, so the pathname is then left alone.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      // With the base path "/a/b" and the pathname "c", the last slash is at 2, the kept part is
      // "/a/", and the result is "/a/c".
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::pattern) {
      result.pathname = std::move(pathname);
    } else {
      // An unknown, empty protocol is treated like a special scheme, so the pathname gets the
      // ordinary path encoding. Only a known non-special scheme leads to the opaque form.
      const std::string protocol = result.protocol.value_or(std::string());
      result.pathname = (protocol.empty() || is_special_scheme(protocol)) ? canonicalize_pathname(pathname)
                                                                          : canonicalize_opaque_pathname(pathname);
    }
  }
  if (init.search) {
    // One leading "?" is dropped, so "?a=1" and "a=1" are the same. The hash below treats its "#"
    // likewise.
    std::string_view stripped = *init.search;
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    result.search = type == InitType::pattern ? std::string(stripped) : canonicalize_search(stripped);
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    result.hash = type == InitType::pattern ? std::string(stripped) : canonicalize_hash(stripped);
  }
  return result;
}

// --- constructor string parser (section 1.4) ------------------------------------

class ConstructorStringParser {
 public:
  // The component being read. init, authority and done stand for no component: init looks for a
  // protocol, authority looks ahead to see whether a user name comes before the host, and done
  // ends the parse.
  enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

  explicit ConstructorStringParser(std::u32string input) : input_(std::move(input)) {}

  std::expected<UrlPatternInit, Error> run() {
    auto tokens = tokenize(input_, TokenizePolicy::lenient);
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      // The normal step is one token. change_state and the rewinds set it to 0 after placing
      // token_index_ themselves, so the token there is looked at again in the new state.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // The end came without a protocol suffix, so the string is relative. The first token
        // decides: "#" starts a hash, "?" starts a search, and otherwise the whole string is a
        // pathname. The end token is then reached a second time in that state.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix())
            change_state(State::hash, 1);
          else if (is_search_prefix())
            change_state(State::search, 1);
          else
            change_state(State::pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Tokens inside "{...}" cannot end a component, so a "/" or ":" in a group stays part of the
      // current one.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          // The closing brace goes on into the switch, where none of the tests accept it, and is
          // then stepped over.
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          // The protocol state reads the same tokens again from the start, which lets it record
          // the text and check the scheme.
          if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_protocol_suffix()) {
            // This must run before change_state, while token_index_ is still at the ":" and the
            // component text is exactly the protocol.
            if (auto r = compute_protocol_matches_special_scheme_flag(); !r) return std::unexpected(r.error());
            State next_state = State::pathname;
            std::size_t skip = 1;
            // With "//" the colon and both slashes are skipped. Without them a special scheme
            // still has an authority, so "https:example.com" gives a hostname, while "data:foo"
            // goes straight to a pathname.
            if (next_is_authority_slashes()) {
              next_state = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = State::authority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::authority:
          // Nothing is stored in this state. Its tokens are read again, as a user name when an "@"
          // turns up and as a hostname otherwise.
          if (is_identity_terminator())
            rewind_and_set_state(State::username);
          else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
            rewind_and_set_state(State::hostname);
          break;
        case State::username:
          // A user name that ends at "@" leaves the password absent, which later becomes "*" and
          // not the empty password.
          if (is_password_prefix())
            change_state(State::password, 1);
          else if (is_identity_terminator())
            change_state(State::hostname, 1);
          break;
        case State::password:
          if (is_identity_terminator()) change_state(State::hostname, 1);
          break;
        case State::hostname:
          // The bracket depth keeps the colons of an IPv6 address from starting a port: in
          // "[::1]:8080" only the last ":" is met at depth 0.
          if (is_ipv6_open())
            ++hostname_ipv6_bracket_depth_;
          else if (is_ipv6_close())
            --hostname_ipv6_bracket_depth_;
          else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0)
            change_state(State::port, 1);
          else if (is_pathname_start())
            change_state(State::pathname, 0);
          else if (is_search_prefix())
            change_state(State::search, 1);
          else if (is_hash_prefix())
            change_state(State::hash, 1);
          break;
        case State::port:
          // The skip of 0 keeps "/" as the first character of the pathname, while "?" and "#" are
          // skipped and belong to no component.
          if (is_pathname_start())
            change_state(State::pathname, 0);
          else if (is_search_prefix())
            change_state(State::search, 1);
          else if (is_hash_prefix())
            change_state(State::hash, 1);
          break;
        case State::pathname:
          if (is_search_prefix())
            change_state(State::search, 1);
          else if (is_hash_prefix())
            change_state(State::hash, 1);
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Index of a token, not of a character. make_component_string converts it through the token's
  // own index into input_.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;

  // Returns nullptr for the states without a component. change_state tests for these before it
  // dereferences the result.
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // Ends the current component and starts the next one, skip tokens further on. The text has to be
  // stored first, since it runs from component_start_ to token_index_ and both change below.
  void change_state(State new_state, std::size_t skip) {
    if (state_ != State::init && state_ != State::authority && state_ != State::done)
      *field(state_) = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      const bool before_hostname = state_ == State::protocol || state_ == State::authority ||
                                   state_ == State::username || state_ == State::password;
      const bool before_pathname = before_hostname || state_ == State::hostname || state_ == State::port;
      if (before_hostname &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_.hostname)
        result_.hostname = std::string();
      if (before_pathname && (new_state == State::search || new_state == State::hash) && !result_.pathname)
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      if ((before_pathname || state_ == State::pathname) && new_state == State::hash && !result_.search)
        result_.search = std::string();
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // Unlike change_state, this stores no text and keeps component_start_, so the same tokens are
  // read again under the new state.
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  // Lets callers look past the last token, as next_is_authority_slashes does with two tokens of
  // lookahead. It relies on tokens_ not being empty.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();  // the "end" token
  }

  // Tells a literal character from pattern syntax with the same text. An escaped character counts
  // as literal, so it can act as a delimiter too.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::character || t.type == TokenType::escaped_char || t.type == TokenType::invalid_char;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A "?" can start the search or be the "optional" modifier. After a name, an expression, a
  // closing brace or "*" it is a modifier, as in "/:id?"; after anything else, as in "/foo?bar",
  // it starts the search. At index 0 there is nothing it could modify.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::name || previous.type == TokenType::regexp ||
             previous.type == TokenType::close || previous.type == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // Cuts the text out of the original input rather than joining token values, so braces, escapes
  // and modifiers survive for the later compilation. Token indexes count code points, which is why
  // the input is held as UTF-32.
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = token.index;
    return utf32_to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  std::expected<void, Error> compute_protocol_matches_special_scheme_flag() {
    // The protocol may itself be a pattern such as "http{s}?", so it is compiled and tried against
    // the special schemes instead of being compared as text.
    auto component = compile_component(make_component_string(), encode_protocol, kDefaultOptions);
    if (!component) return std::unexpected(component.error());
    const auto special = protocol_component_matches_special_scheme(*component);
    if (!special) return std::unexpected(special.error());
    if (*special) protocol_matches_special_scheme_ = true;
    return {};
  }
};

// The bracket may be written plainly, inside a group or escaped: "[", "{[" and "\[" all count. The
// answer selects the encoding callback for the hostname.
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// Compiles the eight components in order and stops at the first failure. The protocol must be
// compiled before the pathname, because the kind of path depends on what the protocol can match.
std::expected<std::shared_ptr<const CompiledUrlPattern>, Error> create_pattern(const UrlPatternInit& init,
                                                                               UrlPatternOptions options) {
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  // From here on every member holds a value, which the dereferences below rely on.
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*member) *member = "*";
  if (is_special_scheme(*p.protocol)) {
    const auto port = default_port(*p.protocol);
    // URLs report their default port as empty, so the pattern has to do the same: "https" with
    // "443" becomes an empty port, while "8443" stays. This needs the protocol to be the literal
    // scheme name; "http{s}?" leaves the port as written.
    if (port && *p.port == std::to_string(*port)) p.port = std::string();
  }
  auto compiled = std::make_shared<CompiledUrlPattern>();
  Options compile_options = kDefaultOptions;
  // ignore_case reaches only the pathname, search and hash. The components above them are compiled
  // with the constant options and stay case-sensitive.
  compile_options.ignore_case = options.ignore_case;
  const auto compile = [](Component& target, const std::string& input, EncodingCallback encode,
                          const Options& opts) -> std::expected<void, Error> {
    auto c = compile_component(input, encode, opts);
    if (!c) return std::unexpected(c.error());
    target = std::move(*c);
    return {};
  };
  std::expected<void, Error> r;
  if (!(r = compile(compiled->protocol, *p.protocol, encode_protocol, kDefaultOptions)))
    return std::unexpected(r.error());
  if (!(r = compile(compiled->username, *p.username, encode_username, kDefaultOptions)))
    return std::unexpected(r.error());
  if (!(r = compile(compiled->password, *p.password, encode_password, kDefaultOptions)))
    return std::unexpected(r.error());
  if (!(r = compile(compiled->hostname, *p.hostname,
                    hostname_pattern_is_ipv6_address(*p.hostname) ? encode_ipv6_hostname : encode_hostname,
                    kHostnameOptions)))
    return std::unexpected(r.error());
  if (!(r = compile(compiled->port, *p.port, encode_port, kDefaultOptions))) return std::unexpected(r.error());
  const auto special = protocol_component_matches_special_scheme(compiled->protocol);
  if (!special) return std::unexpected(special.error());
  // A protocol that can match a special scheme gets a pathname divided at "/". "*" is such a
  // protocol, so patterns without a protocol are handled this way too. Other protocols get the
  // opaque form, without a delimiter.
  if (*special) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    r = compile(compiled->pathname, *p.pathname, encode_pathname, path_options);
  } else {
    r = compile(compiled->pathname, *p.pathname, encode_opaque_pathname, compile_options);
  }
  if (!r) return std::unexpected(r.error());
  if (!(r = compile(compiled->search, *p.search, encode_search, compile_options))) return std::unexpected(r.error());
  if (!(r = compile(compiled->hash, *p.hash, encode_hash, compile_options))) return std::unexpected(r.error());
  return std::shared_ptr<const CompiledUrlPattern>(std::move(compiled));
}

struct ComponentInputs {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// Builds the texts to match from a parsed URL. Patterns are written without the leading "?" and
// "#", so these are cut off after the empty case is ruled out.
ComponentInputs inputs_from_url(const Url& url) {
  ComponentInputs in;
  in.protocol = std::string(url.scheme());
  in.username = url.username();
  in.password = url.password();
  in.hostname = url.hostname();
  in.port = url.port();
  in.pathname = url.pathname();
  const std::string search = url.search();
  in.search = search.empty() ? search : search.substr(1);
  const std::string hash = url.hash();
  in.hash = hash.empty() ? hash : hash.substr(1);
  return in;
}

// All eight components must match. They are tried in order and the first one that fails or gives
// an error settles the outcome, so a mismatch in the protocol hides an error a later component
// might have given. The inputs list is left for the caller to fill.
UrlPattern::ExecResult match(const CompiledUrlPattern& pattern, const ComponentInputs& in) {
  UrlPatternResult result;
  const std::array<std::tuple<const Component*, const std::string*, UrlPatternComponentResult*>, 8> rows{
      {{&pattern.protocol, &in.protocol, &result.protocol},
       {&pattern.username, &in.username, &result.username},
       {&pattern.password, &in.password, &result.password},
       {&pattern.hostname, &in.hostname, &result.hostname},
       {&pattern.port, &in.port, &result.port},
       {&pattern.pathname, &in.pathname, &result.pathname},
       {&pattern.search, &in.search, &result.search},
       {&pattern.hash, &in.hash, &result.hash}}};
  for (const auto& [component, input, out] : rows) {
    auto m = match_component(*component, *input);
    if (!m) return std::unexpected(m.error());
    if (!*m) return std::nullopt;
    *out = std::move(**m);
  }
  return result;
}

// An init that cannot be processed, for example because of an invalid port, gives nullopt, which
// exec reports as no match rather than as an error.
std::optional<ComponentInputs> inputs_from_init(const UrlPatternInit& input) {
  auto applied = process_init(input, InitType::url);
  if (!applied) return std::nullopt;
  ComponentInputs in;
  in.protocol = applied->protocol.value_or("");
  in.username = applied->username.value_or("");
  in.password = applied->password.value_or("");
  in.hostname = applied->hostname.value_or("");
  in.port = applied->port.value_or("");
  in.pathname = applied->pathname.value_or("");
  in.search = applied->search.value_or("");
  in.hash = applied->hash.value_or("");
  return in;
}

}  // namespace
}  // namespace detail

// nullopt means either that there is no group of this name or that the group took no part in the
// match. Go through groups to tell the two apart.
std::optional<std::string> UrlPatternComponentResult::group(std::string_view name) const {
  for (const auto& [key, value] : groups)
    if (key == name) return value;
  return std::nullopt;
}

std::expected<UrlPattern, Error> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> base_url,
                                                    UrlPatternOptions options) {
  detail::ConstructorStringParser parser(detail::utf8_to_utf32(pattern));
  auto init = parser.run();
  if (!init) return std::unexpected(init.error());
  if (!base_url && !init->protocol) return std::unexpected(Error{"relative URL pattern without a base URL"});
  if (base_url) init->base_url = std::string(*base_url);
  auto impl = detail::create_pattern(*init, options);
  if (!impl) return std::unexpected(impl.error());
  return UrlPattern(std::move(*impl));
}

std::expected<UrlPattern, Error> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto impl = detail::create_pattern(init, options);
  if (!impl) return std::unexpected(impl.error());
  return UrlPattern(std::move(*impl));
}

// Text that does not parse as a URL, or a base that does not, is a non-match and not an error. An
// error comes from matching alone.
UrlPattern::ExecResult UrlPattern::exec(std::string_view url, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = Url::parse(*base_url);
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
  }
  const auto parsed = Url::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  auto result = detail::match(*impl_, detail::inputs_from_url(*parsed));
  // Both levels are tested: the first is false on an error, the second on a non-match. Only a real
  // match has a result to add the inputs to, and they are recorded as the caller wrote them.
  if (result && *result) {
    (*result)->inputs.emplace_back(std::string(url));
    if (base_url) (*result)->inputs.emplace_back(std::string(*base_url));
  }
  return result;
}

UrlPattern::ExecResult UrlPattern::exec(const UrlPatternInit& input) const {
  const auto in = detail::inputs_from_init(input);
  if (!in) return std::nullopt;
  auto result = detail::match(*impl_, *in);
  if (result && *result) (*result)->inputs.emplace_back(input);
  return result;
}

UrlPattern::ExecResult UrlPattern::exec(const Url& url) const {
  auto result = detail::match(*impl_, detail::inputs_from_url(url));
  // There is no original text here, so the serialized URL is recorded as the input.
  if (result && *result) (*result)->inputs.emplace_back(url.href());
  return result;
}

namespace {
// Keeps an error apart from a non-match, so a caller can tell "does not match" from "could not be
// decided".
UrlPatternMatch answer(const UrlPattern::ExecResult& result) {
  if (!result) return UrlPatternMatch::undecided;
  return *result ? UrlPatternMatch::yes : UrlPatternMatch::no;
}
}  // namespace

UrlPatternMatch UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  return answer(exec(url, base_url));
}
UrlPatternMatch UrlPattern::test(const UrlPatternInit& input) const { return answer(exec(input)); }
UrlPatternMatch UrlPattern::test(const Url& url) const {
  // Calls match directly instead of exec, which saves serializing the URL for an inputs list that
  // nobody would read.
  return answer(detail::match(*impl_, detail::inputs_from_url(url)));
}

// These getters return the pattern string generated from the parsed parts, which may be spelled
// differently from the text given. The references point into the compiled pattern and must not
// outlive it.
const std::string& UrlPattern::protocol() const { return impl_->protocol.pattern_string; }
const std::string& UrlPattern::username() const { return impl_->username.pattern_string; }
const std::string& UrlPattern::password() const { return impl_->password.pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->hostname.pattern_string; }
const std::string& UrlPattern::port() const { return impl_->port.pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->pathname.pattern_string; }
const std::string& UrlPattern::search() const { return impl_->search.pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->hash.pattern_string; }

// True when a component contains a custom expression such as "(\d+)". Plain names and "*" do not
// count, as compile_any_component sets the flag for regexp parts alone.
bool UrlPattern::has_regexp_groups() const {
  const auto& p = *impl_;
  return p.protocol.has_regexp_groups || p.username.has_regexp_groups || p.password.has_regexp_groups ||
         p.hostname.has_regexp_groups || p.port.has_regexp_groups || p.pathname.has_regexp_groups ||
         p.search.has_regexp_groups || p.hash.has_regexp_groups;
}

}  // namespace vemlo::url
