/*
 * Turns a URL pattern string into a list of parts, and such a list into either an anchored regular
 * expression or a normalized pattern string. parse_pattern_string decodes the UTF-8 input, splits
 * it into tokens under the strict policy and hands them to a parser that groups them into parts,
 * passing literal text through the caller's encoding callback. The two generators read the
 * finished list without changing it. Parser and generators have to agree on the wildcard
 * expressions, the escaped characters and the default prefix in Options, because generated text is
 * meant to be read back as the same parts. Failures travel as the error side of std::expected.
 */
#include "url/pattern_parser.hpp"

#include <unicode/uchar.h>

#include <optional>
#include <unordered_set>

#include "text/utf8.hpp"
#include "url/encoding.hpp"

namespace vemlo::url::detail {
namespace {

// The unexpected wrapper converts to whatever std::expected the caller returns, so one helper
// serves functions with different value types.
std::unexpected<Error> type_error(std::string description) { return std::unexpected(Error{std::move(description)}); }

// --- tokenizer (section 2.1.2) -------------------------------------------------

class Tokenizer {
 public:
  // The input is held as a view, so the code points must outlive the tokenizer.
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each turn of the loop reads the code point at index_ and adds a token whose next position
  // becomes the new index_. The list is moved out at the end, so an object is run once.
  std::expected<std::vector<Token>, Error> run() {
    const std::size_t length = input_.size();
    tokens_.reserve(length + 1);  // each token takes at least one code point, and then the end
    while (index_ < length) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == '*') {
        add_token_with_default_position_and_length(TokenType::asterisk);
        continue;
      }
      if (code_point_ == '+' || code_point_ == '?') {
        add_token_with_default_position_and_length(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == '\\') {
        // A backslash at the very end has nothing to escape, and reading on would pass the end of
        // the input. The lenient policy keeps it as an invalid_char token.
        if (index_ == length - 1) {
          if (!tokenizing_error(next_index_, index_)) return error();
          continue;
        }
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        // The token's value leaves the backslash out: for "\." at index 0 the value starts at 1
        // and scanning resumes at 2, giving ".".
        add_token_with_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == '{') {
        add_token_with_default_position_and_length(TokenType::open);
        continue;
      }
      if (code_point_ == '}') {
        add_token_with_default_position_and_length(TokenType::close);
        continue;
      }
      if (code_point_ == ':') {
        // Scans the longest run of name code points after the colon. For ":id/" name_start is 1,
        // the scan stops at "/" with name_position 3, and the token's value is "id".
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < length) {
          seek_and_get_next_code_point(name_position);
          // The first code point has a stricter test than later ones, so ":1" yields no name while
          // ":a1" does.
          const bool first = name_position == name_start;
          if (!is_valid_name_code_point(code_point_, first)) break;
          name_position = next_index_;
        }
        // No name code point followed the colon. Under the lenient policy the colon alone becomes
        // invalid_char, and scanning goes on right after it.
        if (name_position <= name_start) {
          if (!tokenizing_error(name_start, index_)) return error();
          continue;
        }
        add_token_with_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (code_point_ == '(') {
        if (!regexp_token()) return error();
        continue;
      }
      add_token_with_default_position_and_length(TokenType::character);
    }
    // The end token has an empty value. The parser needs it, since consuming it is how a
    // well-formed pattern finishes.
    add_token_with_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Start of the token being read. It stays put while next_index_ runs ahead, and add_token moves
  // it on.
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  // Set by tokenizing_error just before it returns false, and read by error() right after.
  std::string error_;

  std::unexpected<Error> error() const { return type_error(error_); }

  // Returns false on a regexp error that must be thrown (strict policy).
  bool regexp_token() {
    const std::size_t length = input_.size();
    // Counts open parentheses, starting with the one run() has already read, so that the group
    // ends at its own ")" and not at that of a nested group.
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < length) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F) {
        if (!tokenizing_error(regexp_start, index_, "non-ASCII character in regexp group")) return false;
        error = true;
        break;
      }
      // The generated regular expression puts the value between its own parentheses, so a leading
      // "?" would change that capturing group into another construct and upset the pairing of
      // groups with names.
      if (regexp_position == regexp_start && code_point_ == '?') {
        if (!tokenizing_error(regexp_start, index_, "regexp group starts with '?'")) return false;
        error = true;
        break;
      }
      // An escape is taken as a pair, so "\)" and "\(" leave the depth alone.
      if (code_point_ == '\\') {
        if (regexp_position == length - 1) {
          if (!tokenizing_error(regexp_start, index_, "unterminated regexp group")) return false;
          error = true;
          break;
        }
        get_next_code_point();
        if (code_point_ > 0x7F) {
          if (!tokenizing_error(regexp_start, index_, "non-ASCII character in regexp group")) return false;
          error = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        // A "(" as the last code point can't be closed, and the look-ahead below would read past
        // the input.
        if (regexp_position == length - 1) {
          if (!tokenizing_error(regexp_start, index_, "unterminated regexp group")) return false;
          error = true;
          break;
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        // A nested group has to open with "(?", as in "(?:b)". A plain one would capture and shift
        // the groups that follow it.
        if (code_point_ != '?') {
          if (!tokenizing_error(regexp_start, index_, "capturing group inside a regexp group")) return false;
          error = true;
          break;
        }
        // Undoes the look-ahead, so that the "?" is scanned as the next code point in the ordinary
        // way.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // Reached under the lenient policy: the "(" is already recorded as invalid_char and index_
    // stands just after it, so run() reads the group's text again as ordinary tokens.
    if (error) return true;
    if (depth != 0) {
      return tokenizing_error(regexp_start, index_, "unterminated regexp group");
    }
    // Takes off the closing parenthesis. For "(a(?:b)c)" regexp_position is 9 and regexp_start 1,
    // so the length is 7 and the value "a(?:b)c".
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0) {
      return tokenizing_error(regexp_start, index_, "empty regexp group");
    }
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return true;
  }

  // Callers make sure that next_index_ is below the input's length. index_ is left alone.
  void get_next_code_point() {
    code_point_ = input_[next_index_];
    ++next_index_;
  }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // Records the token at the current index_ and then advances index_ to next_position. This is the
  // step that moves the main loop forward.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    Token token;
    token.type = type;
    token.index = index_;
    // Most tokens are one ASCII character.
    if (value_length == 1 && input_[value_position] < 0x80)
      token.value.assign(1, static_cast<char>(input_[value_position]));
    else
      token.value = utf32_to_utf8(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(token));
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // Under the strict policy, keeps the reason and returns false, which ends tokenizing. Under the
  // lenient one, adds an invalid_char token reaching from value_position to next_position and
  // returns true, so the caller carries on.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position,
                        const char* why = "invalid pattern syntax") {
    if (policy_ == TokenizePolicy::strict) {
      error_ = why;
      return false;
    }
    add_token_with_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }
};

// --- part parser (section 2.1.4) ------------------------------------------------

std::string segment_wildcard_regexp(const Options& options) {
  // Matches at least one character, as few as possible, up to the delimiter: "/" gives "[^\/]+?".
  // An empty delimiter gives "[^]+?", where ECMAScript's "[^]" matches any character.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

constexpr std::string_view kFullWildcardRegexp = ".*";

// Recursion-free parser over the token list. Literal text gathers in pending_fixed_value_ until a
// matching group, a modified grouping or the end forces it out as one part, which keeps parts in
// pattern order.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, EncodingCallback encode, const Options& options)
      : tokens_(std::move(tokens)),
        encode_(encode),
        options_(options),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  // Tries the token shapes in a fixed order: an optional character followed by a name, expression
  // or wildcard; then literal text; then a braced group; then the end.
  std::expected<std::vector<Part>, Error> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
        std::string prefix;
        if (char_token != nullptr) prefix = char_token->value;
        // Only the default prefix binds to the group after it. With prefix "/", "/:id" gives a
        // part with prefix "/", while in "a:id" the "a" joins the fixed text before the group.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
        const Token* modifier_token = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !r)
          return std::unexpected(r.error());
        continue;
      }
      const Token* fixed_token = char_token;
      if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_char);
      if (fixed_token != nullptr) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      const Token* open_token = try_consume(TokenType::open);
      if (open_token != nullptr) {
        // Inside braces, text before the group is the prefix and text after it the suffix,
        // whatever Options says. In "{foo}" the whole text lands in the prefix and the suffix
        // stays empty.
        const std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr) return type_error("missing '}' in pattern");
        const Token* modifier_token = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token); !r)
          return std::unexpected(r.error());
        continue;
      }
      // Nothing matched, so this must be the end: the remaining text becomes the last part. A
      // stray modifier, as the "+" in "a+", or an unmatched "}" fails on the next line.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::unexpected(r.error());
      if (try_consume(TokenType::end) == nullptr) return type_error("unexpected token in pattern");
    }
    return std::move(parts_);
  }

 private:
  std::vector<Token> tokens_;
  EncodingCallback encode_;
  // Held by reference: the caller's Options must outlive the parser.
  const Options& options_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
  std::unordered_set<std::string> group_names_;  // of parts_, to refuse a repeated one

  // Returns the current token and steps past it, or null with the position unchanged. The pointers
  // stay valid because tokens_ isn't altered during the parse.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    // After a name, an asterisk is left for try_consume_modifier: ":id*" is a repeated group,
    // whereas a lone "*" is a wildcard.
    if (name_token == nullptr && t == nullptr) t = try_consume(TokenType::asterisk);
    return t;
  }

  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::character);
      if (t == nullptr) t = try_consume(TokenType::escaped_char);
      if (t == nullptr) break;
      result += t->value;
    }
    return result;
  }

  // Encodes the gathered text in one call rather than token by token, and does nothing when there
  // is none.
  std::expected<void, Error> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::fixed_text;
    part.value = std::move(*encoded);
    parts_.push_back(std::move(part));
    return {};
  }

  // Appends the part for one group, or returns its text to the pending value when it is a plain
  // grouping. Earlier pending text is flushed first, or it would end up behind this part.
  std::expected<void, Error> add_part(const std::string& prefix, const Token* name_token,
                                      const Token* regexp_or_wildcard_token, const std::string& suffix,
                                      const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?")
        modifier = Modifier::optional;
      else if (modifier_token->value == "*")
        modifier = Modifier::zero_or_more;
      else if (modifier_token->value == "+")
        modifier = Modifier::one_or_more;
    }
    // Without a group or modifier the braces have no effect on matching, so "{foo}bar" gathers as
    // "foobar" and becomes a single part.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == Modifier::none) {
      pending_fixed_value_ += prefix;  // a "{foo}" grouping
      return {};
    }
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
      // A "{foo}?" grouping: fixed text with a modifier.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      Part part;
      part.type = PartType::fixed_text;
      part.value = std::move(*encoded);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (regexp_or_wildcard_token == nullptr)
      regexp_value = segment_wildcard_regexp_;
    else if (regexp_or_wildcard_token->type == TokenType::asterisk)
      regexp_value = kFullWildcardRegexp;
    else
      regexp_value = regexp_or_wildcard_token->value;
    // Compares by text, so an expression written out in the pattern, such as "(.*)", becomes the
    // same part type as "*". The wildcard types carry no value; the generators supply the
    // expression again.
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else if (regexp_or_wildcard_token != nullptr) {
      name = std::to_string(next_numeric_name_++);
    }
    // Generated names can't clash with written ones, because a written name can't start with a
    // digit. This catches a repeat such as ":id/:id".
    if (!group_names_.insert(name).second) return type_error("duplicate group name '" + name + "' in pattern");
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
    return {};
  }
};

// Modifier::none gives an empty string, so callers can append the result without testing for it.
std::string modifier_to_string(Modifier m) {
  switch (m) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

// Gives 0 for empty text, which is not a name code point, so the checks in generate_pattern_string
// then ask for no separation.
char32_t first_code_point(std::string_view s) { return s.empty() ? 0 : utf8::decode(s, 0).code_point; }

char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  // The last sequence starts at most three continuation bytes back; when
  // it does not end the text well-formed, decode the whole text instead.
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const utf8::Decoded last = utf8::decode(s, start);
  if (last.well_formed && start + last.length == s.size()) return last.code_point;
  return utf8_to_utf32(s).back();
}

}  // namespace

bool is_valid_name_code_point(char32_t cp, bool first) {
  // ECMAScript IdentifierStart / IdentifierPart.
  if (cp == '$' || cp == '_') return true;
  const auto c = static_cast<UChar32>(cp);
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
  // The zero width non-joiner and joiner are accepted after the first code point but not as the
  // first.
  return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

// Fails under the strict policy alone; the lenient one turns each error into an invalid_char
// token. A returned list finishes with the end token.
std::expected<std::vector<Token>, Error> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

std::expected<std::vector<Part>, Error> parse_pattern_string(std::string_view input, const Options& options,
                                                             EncodingCallback encode) {
  // Decoded up front so that names are tested, and token positions counted, by code point and not
  // by byte. The local string outlives the tokenizer that views it.
  const std::u32string code_points = utf8_to_utf32(input);
  auto tokens = tokenize(code_points, TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(std::move(*tokens), encode, options).run();
}

// Working byte by byte is enough, since the escaped characters are ASCII and no byte of a
// multi-byte UTF-8 sequence is. "a.b" becomes "a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Escapes the characters with a meaning in pattern syntax, so literal text reads back as text:
// "a:b" becomes "a\:b" and not a group named "b".
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (const char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options) {
  RegexAndNames out;
  std::string& result = out.regex;
  // The "^" here and the "$" at the end make the expression cover the whole component, not just a
  // piece of it.
  result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        // The non-capturing group makes the modifier apply to the whole text: "foo" with "?" gives
        // "(?:foo)?", not "foo?".
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_to_string(part.modifier);
      }
      continue;
    }
    // A name is added for each part that is not fixed text, in step with the one capturing group
    // written for it below. The other parentheses added here are non-capturing, which keeps names
    // and groups aligned.
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard)
      regexp_value = segment_wildcard_regexp(options);
    else if (part.type == PartType::full_wildcard)
      regexp_value = kFullWildcardRegexp;
    if (part.prefix.empty() && part.suffix.empty()) {
      // A repeated group has its repetition inside the capture, as in "((?:x)+)"; with "(x)+" the
      // capture would hold the last repetition alone.
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional)
        result += "(" + regexp_value + ")" + modifier_to_string(part.modifier);
      else
        result += "((?:" + regexp_value + ")" + modifier_to_string(part.modifier) + ")";
      continue;
    }
    // Prefix and suffix sit inside the optional group but outside the capture. "/:id?" gives
    // "(?:\/([^\/]+?))?", so the slash goes missing together with the value.
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")" + modifier_to_string(part.modifier);
      continue;
    }
    // Between repetitions the suffix and prefix must appear again, inside the capture. With prefix
    // "/" and value x this gives "(?:\/((?:x)(?:\/(?:x))*))", so "/x/x" captures "x/x". Zero
    // repetitions are allowed by the "?" added below.
    result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value +
              ")(?:" + escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) + "(?:" + regexp_value +
              "))*)" + escape_regexp_string(part.suffix) + ")";
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return out;
}

// Writes each part in a short form that still parses back to the same part, adding braces where
// neighbouring text would otherwise be read as belonging to it.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_to_string(part.modifier);
      continue;
    }
    // Numeric names are left out of the result, as parsing assigns them again by position.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix other than the default one, can be expressed only within braces.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Guards against the next part running into the name. ":foo" before the text "bar" would read
    // as ":foobar", and before "(x)" as a named expression, so "{:foo}bar" and "{:foo}(x)" are
    // written.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard && part.modifier == Modifier::none &&
        next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text)
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      else
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
    }
    // Fixed text ending in the default prefix would lose that character to this part on parsing.
    // With "/" before a part that has no prefix, "/{:foo}" keeps them apart where "/:foo" would
    // not.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::fixed_text &&
        !options.prefix.empty() && last_code_point(previous->value) == static_cast<unsigned char>(options.prefix[0]))
      needs_grouping = true;
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // There is no short form for an unnamed segment wildcard, so its expression is written out;
      // add_part recognizes the text and restores the type.
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is written only where it can't be taken for a modifier. Directly after ":a" it
      // would repeat that group, so "(.*)" is used; after ":a?" the modifier is already given and
      // "*" is a wildcard.
      if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty()))
        result += "*";
      else
        result += "(" + std::string(kFullWildcardRegexp) + ")";
    }
    // The backslash ends the name before a suffix that could continue it: name "foo" with suffix
    // "bar" gives "{:foo\bar}". Name code points aren't escaped by escape_pattern_string, so the
    // backslash isn't doubled.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false))
      result += "\\";
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // Placed after the closing brace, so that the modifier covers prefix and suffix too.
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace vemlo::url::detail
