// Internal: pattern strings of the URL Pattern Standard (section 2): the
// tokenizer, the part parser, and the conversions of a part list into a
// regular expression and back into a normalized pattern string.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace vemlo::url::detail {

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // code point index of the token in the input
  std::string value;      // UTF-8
};

enum class TokenizePolicy { strict, lenient };

std::expected<std::vector<Token>, Error> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;     // one ASCII code point or empty
  bool ignore_case = false;
};

using EncodingCallback = std::expected<std::string, Error> (*)(std::string_view);

std::expected<std::vector<Part>, Error> parse_pattern_string(std::string_view input, const Options& options,
                                                             EncodingCallback encode);

struct RegexAndNames {
  std::string regex;               // ECMAScript syntax, "v" flag
  std::vector<std::string> names;  // one per matching group, in order
};

RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace vemlo::url::detail
