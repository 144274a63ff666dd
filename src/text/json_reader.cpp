/*
 * Parses JSON text by recursive descent into an ordered Json tree, or answers an error message.
 * read_json checks the UTF-8 first, then a Reader moves one cursor, pos_, through the text: a
 * reading method starts at its token, leaves the cursor just past it on success, and on failure
 * stores the message in error_ and returns false up the call chain. Number tokens go to nlohmann,
 * and their text is kept so that members of the outermost object can also be rounded straight to
 * float. The nearest_float overloads do that rounding, from text or from a double.
 */
#include "text/json_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace vemlo::shell {
namespace {

// Bytes that end a plain run inside a string: the quote, the backslash and
// control characters; everything else is copied in bulk.
constexpr std::array<bool, 256> kStringStop = [] {
  // Bytes from 0x80 up stay false, so multi-byte UTF-8 is copied along with plain text. The table
  // must be indexed by unsigned char, or such bytes could give a negative index.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

class Reader {
 public:
  Reader(std::string_view text, NearestFloats* nearest_floats) : text_(text), nearest_floats_(nearest_floats) {}

  std::expected<Json, std::string> document() {
    Json value;
    if (!read_value(value, 0)) return std::unexpected(error_);
    skip_space();
    // Only whitespace may follow the value: "1 2" fails at byte 2.
    if (pos_ != text_.size()) return fail_value("unexpected text after the value");
    return value;
  }

 private:
  std::unexpected<std::string> fail_value(const char* why) {
    fail(why);
    return std::unexpected(error_);
  }
  // Returns false so that callers can fail in one statement. The offset is pos_ at the time of the
  // call, which is why several callers step the cursor back first.
  bool fail(const char* why) {
    error_ = std::string(why) + " at byte " + std::to_string(pos_);
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off "tru" just compares unequal. What follows
    // the word is left for the caller to judge.
    if (text_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool read_value(Json& out, int depth) {
    skip_space();
    if (pos_ >= text_.size()) return fail("unexpected end of input");
    switch (text_[pos_]) {
      case '{':
        // Depth counts open containers: the outermost object or array gets 1, and scalars add
        // nothing.
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return read_number(out);
    }
  }

  // The token is cut at the first byte no number can hold, then handed to
  // nlohmann, whose number grammar and integer/float typing we keep.
  bool read_number(Json& out) {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
      ++pos_;
    }
    if (pos_ == start) return fail("unexpected character");
    // With exceptions off, a malformed token such as "1-2" or "01" comes back as a discarded value
    // instead of throwing.
    out = Json::parse(text_.substr(start, pos_ - start), nullptr, false);
    if (out.is_discarded() || !out.is_number()) {
      // Puts the error at the token's first byte, not after its last.
      pos_ = start;
      return fail("invalid number");
    }
    number_text_ = text_.substr(start, pos_ - start);
    return true;
  }

  bool read_hex4(std::uint32_t& out) {
    // Four bytes are ensured here, so the loop reads without further bounds checks. For "00e9" the
    // value goes 0, 0, 14, then 14 * 16 + 9 = 233.
    if (text_.size() - pos_ < 4) return fail("truncated \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid \\u escape");
      }
      out = out * 16 + digit;
    }
    return true;
  }

  bool read_string(std::string& out) {
    // The callers have already seen the quote at pos_.
    ++pos_;  // opening quote
    const char* data = text_.data();
    while (true) {
      std::size_t run = pos_;
      while (run < text_.size() && !kStringStop[static_cast<unsigned char>(data[run])]) ++run;
      out.append(data + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= text_.size()) return fail("unterminated string");
      char c = data[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        // Back onto the offending byte, so the message gives its own offset.
        --pos_;
        return fail("control character in string");
      }
      if (pos_ >= text_.size()) return fail("unterminated string");
      switch (data[pos_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          // Surrogates are halves of a UTF-16 pair and have no valid UTF-8 form alone, so a high
          // one must be followed at once by an escaped low one.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return fail("lone high surrogate");
            pos_ += 2;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8::append(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          --pos_;
          return fail("invalid escape");
      }
    }
  }

  bool read_array(Json& out, int depth) {
    // Checked before recursing, which bounds the stack that nested input can use.
    if (depth > kMaxJsonDepth) return fail("nesting too deep");
    ++pos_;
    out = Json::array();
    skip_space();
    // The empty array is accepted only here. After a comma the loop demands a value, so "[1,]"
    // fails at the bracket.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      Json item;
      if (!read_value(item, depth)) return false;
      out.push_back(std::move(item));
      skip_space();
      if (pos_ >= text_.size()) return fail("unterminated array");
      char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') {
        --pos_;
        return fail("expected ',' or ']'");
      }
    }
  }

  // Members are gathered first and put into the object once: ordered_json
  // finds a key by scanning the members before it, which would make a large
  // object quadratic. A repeated key keeps its first place and its last value,
  // as assigning through ordered_json does.
  bool read_object(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return fail("nesting too deep");
    ++pos_;
    out = Json::object();
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    std::vector<std::pair<std::string, Json>> members;
    while (true) {
      skip_space();
      // This also refuses a trailing comma, since the closing brace is not a key.
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a key");
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      Json value;
      if (!read_value(value, depth)) return false;
      // Must come directly after read_value, while number_text_ still belongs to this value, and
      // before key and value are moved away. Depth 1 is the outermost object; nested members are
      // not noted.
      if (depth == 1 && nearest_floats_ != nullptr) note_nearest_float(key, value);
      members.emplace_back(std::move(key), std::move(value));
      skip_space();
      if (pos_ >= text_.size()) return fail("unterminated object");
      char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') {
        --pos_;
        return fail("expected ',' or '}'");
      }
    }
    const std::vector<bool> dropped = fold_repeated_keys(members);
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      // emplace_back appends without looking for the key, which is sound only because repeats have
      // been folded already.
      if (!dropped[i]) object.emplace_back(std::move(members[i].first), std::move(members[i].second));
    }
    return true;
  }

  // Like the value, the last member of a name decides.
  void note_nearest_float(const std::string& key, const Json& value) {
    std::optional<float> from_text;
    // Besides floats this lets in "-0", which nlohmann types as a signed integer zero and so loses
    // its sign. Other integers are not noted. For an array or object number_text_ may hold some
    // inner number, but the type test keeps it from being used.
    if (value.is_number_float() || (value.is_number_integer() && !value.is_number_unsigned() && value == 0)) {
      from_text = nearest_float(number_text_);
      const float from_value = value.is_number_float() ? nearest_float(value.get<double>()) : 0.0f;
      // Only a float that differs from the one reached through the double is kept.
      // "1.0000000596046447754" lies just above the midpoint of two floats and rounds up to about
      // 1.00000012, but its double is the midpoint itself, which rounds to 1. Bits are compared
      // because -0.0f == 0.0f.
      if (from_text && std::bit_cast<std::uint32_t>(*from_text) == std::bit_cast<std::uint32_t>(from_value))
        from_text.reset();
    }
    if (from_text)
      (*nearest_floats_)[key] = *from_text;
    else if (const auto it = nearest_floats_->find(key); it != nearest_floats_->end())
      nearest_floats_->erase(it);
  }

  // Finds repeated keys by sorting positions (n log n whatever the keys, so
  // no choice of keys can make it slow), moves each key's last value to its
  // first member, and marks the others.
  static std::vector<bool> fold_repeated_keys(std::vector<std::pair<std::string, Json>>& members) {
    std::vector<bool> dropped(members.size(), false);
    if (members.size() < 2) return dropped;
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const int c = members[a].first.compare(members[b].first);
      // Equal keys are ordered by position, since std::sort is not stable; a run then begins with
      // the key's first member and ends with its last.
      return c != 0 ? c < 0 : a < b;
    });
    for (std::size_t i = 0; i < order.size();) {
      std::size_t j = i + 1;
      while (j < order.size() && members[order[j]].first == members[order[i]].first) ++j;
      if (j - i > 1) {
        // For keys b, a, b the sorted positions are 1, 0, 2: member 0 takes the value of member 2,
        // and member 2 is marked dropped.
        members[order[i]].second = std::move(members[order[j - 1]].second);
        for (std::size_t k = i + 1; k < j; ++k) dropped[order[k]] = true;
      }
      i = j;
    }
    return dropped;
  }

  // A view, as is number_text_: the caller's text must outlive the Reader. The finished Json holds
  // its own strings.
  std::string_view text_;
  NearestFloats* nearest_floats_;
  std::string_view number_text_;  // of the number read last
  std::size_t pos_ = 0;
  std::string error_;
};

// Whether the magnitude of a JSON number is 1 or more, from its digits and
// exponent alone (it may be beyond every floating-point range).
bool at_least_one(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  // Without a decimal point the point counts as standing after the last digit.
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;  // zero
  // The power of ten of the first significant digit, then the exponent added.
  long long power = first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
  // "250e-2" has power 2 from its digits and ends at 0, so it is at least one; "0.05" has power -2
  // and is not.
  if (e != std::string_view::npos) {
    std::string_view exponent = number.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
    long long value = 0;
    // The cap keeps value * 10 within long long however many digits the exponent has.
    for (const char c : exponent) value = std::min(value * 10 + (c - '0'), 1LL << 40);  // saturates
    power += negative ? -value : value;
  }
  return power >= 0;
}

}  // namespace

float nearest_float(double value) {
  // Halfway between FLT_MAX and 2^128: from here on the nearest float is infinite.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  // Far beyond float's range the cast below has no defined result, so infinity is chosen by hand:
  // 1e39 gives infinity, -1e39 its negative.
  if (std::fabs(value) >= kOverflow) {
    return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::optional<float> nearest_float(std::string_view number_text) {
  const char* first = number_text.data();
  const char* last = first + number_text.size();
  float value = 0;
  // Rounds once, from the decimal text, with no double in between.
  const auto [end, ec] = std::from_chars(first, last, value);
  const std::string_view digits = number_text.substr(number_text.starts_with('-') ? 1 : 0);
  // The whole text must be used, and a digit must come first after any minus: from_chars would
  // otherwise accept "inf", "nan" and ".5".
  if (end != last || digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // from_chars uses this one code for both directions and leaves value unset, so the digits
  // decide: "1e39" has power 39 and becomes infinity, "-1e-60" becomes negative zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a float: infinite, or zero, with the sign.
    const float limit = at_least_one(number_text) ? std::numeric_limits<float>::infinity() : 0.0f;
    return number_text.front() == '-' ? -limit : limit;
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

std::expected<Json, std::string> read_json(std::string_view text, NearestFloats* nearest_floats) {
  if (nearest_floats != nullptr) nearest_floats->clear();
  // Strings are later copied byte for byte, so their encoding has to be checked before reading
  // starts.
  if (!utf8::is_valid(text)) return std::unexpected(std::string("invalid UTF-8"));
  auto value = Reader(text, nearest_floats).document();
  // Members noted before the error are discarded, so a failed read leaves the map empty.
  if (!value && nearest_floats != nullptr) nearest_floats->clear();
  return value;
}

}  // namespace vemlo::shell
