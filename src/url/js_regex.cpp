#include "url/js_regex.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "url/encoding.hpp"

namespace vemlo::url::detail {
namespace {

constexpr char32_t kNone = 0xFFFFFFFF;

bool is_syntax_character(char32_t c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_class_set_syntax_character(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '-':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_class_set_reserved_double_punctuator_char(char32_t c) {
  switch (c) {
    case '&':
    case '!':
    case '#':
    case '$':
    case '%':
    case '*':
    case '+':
    case ',':
    case '.':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_class_set_reserved_punctuator(char32_t c) {
  switch (c) {
    case '&':
    case '-':
    case '!':
    case '#':
    case '%':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '@':
    case '`':
    case '~':
      return true;
    default:
      return false;
  }
}

int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_id_start_ascii(char32_t c) { return is_ascii_alpha(static_cast<int>(c)) || c == '$' || c == '_'; }
bool is_id_part_ascii(char32_t c) { return is_id_start_ascii(c) || is_ascii_digit(static_cast<int>(c)); }

// ECMAScript's binary Unicode properties (table-binary-unicode-properties)
// and, with the v flag, its properties of strings; names are exact.
constexpr std::string_view kBinaryProperties[] = {
    "ASCII", "ASCII_Hex_Digit", "AHex", "Alphabetic", "Alpha", "Any", "Assigned", "Bidi_Control", "Bidi_C",
    "Bidi_Mirrored", "Bidi_M", "Case_Ignorable", "CI", "Cased", "Changes_When_Casefolded", "CWCF",
    "Changes_When_Casemapped", "CWCM", "Changes_When_Lowercased", "CWL", "Changes_When_NFKC_Casefolded", "CWKCF",
    "Changes_When_Titlecased", "CWT", "Changes_When_Uppercased", "CWU", "Dash", "Default_Ignorable_Code_Point", "DI",
    "Deprecated", "Dep", "Diacritic", "Dia", "Emoji", "Emoji_Component", "EComp", "Emoji_Modifier", "EMod",
    "Emoji_Modifier_Base", "EBase", "Emoji_Presentation", "EPres", "Extended_Pictographic", "ExtPict", "Extender",
    "Ext", "Grapheme_Base", "Gr_Base", "Grapheme_Extend", "Gr_Ext", "Hex_Digit", "Hex", "IDS_Binary_Operator", "IDSB",
    "IDS_Trinary_Operator", "IDST", "ID_Continue", "IDC", "ID_Start", "IDS", "Ideographic", "Ideo", "Join_Control",
    "Join_C", "Logical_Order_Exception", "LOE", "Lowercase", "Lower", "Math", "Noncharacter_Code_Point", "NChar",
    "Pattern_Syntax", "Pat_Syn", "Pattern_White_Space", "Pat_WS", "Quotation_Mark", "QMark", "Radical",
    "Regional_Indicator", "RI", "Sentence_Terminal", "STerm", "Soft_Dotted", "SD", "Terminal_Punctuation", "Term",
    "Unified_Ideograph", "UIdeo", "Uppercase", "Upper", "Variation_Selector", "VS", "White_Space", "space",
    "XID_Continue", "XIDC", "XID_Start", "XIDS",
    // properties of strings
    "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Modifier_Sequence", "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence", "RGI_Emoji"};

// Whether `name` is exactly one of the names of a value of `property` in
// PropertyValueAliases.txt (which ECMAScript uses, case-sensitively).
bool is_exact_value_name(UProperty property, const std::string& name) {
  const int32_t value = u_getPropertyValueEnum(property, name.c_str());
  if (value == UCHAR_INVALID_CODE) return false;
  for (int choice = 0; choice < 8; ++choice) {
    const char* alias = u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
    if (alias != nullptr && name == alias) return true;
  }
  return false;
}

bool is_ecmascript_property(const std::string& name, const std::string& value, bool has_value) {
  if (!has_value) {
    for (const auto p : kBinaryProperties)
      if (name == p) return true;
    return is_exact_value_name(UCHAR_GENERAL_CATEGORY_MASK, name);
  }
  if (name == "General_Category" || name == "gc") return is_exact_value_name(UCHAR_GENERAL_CATEGORY_MASK, value);
  if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx")
    return is_exact_value_name(UCHAR_SCRIPT, value);
  return false;
}

// A code point set, possibly with strings (v-mode \q{...}).
using Set = icu::UnicodeSet;

// Counts capturing groups and collects group names, skipping escapes and
// class contents (which nest in v-mode).
struct GroupScan {
  int count = 0;
  std::map<std::u32string, int> names;
  bool duplicate_name = false;
};

// Calls on_name(name, number) for each named group; returns the count. Only
// ASCII steers the scan, so UTF-8 text counts as its code points do.
template <class Char, class OnName>
int scan_groups(std::basic_string_view<Char> s, const OnName& on_name) {
  int count = 0;
  int class_depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(s[i]));
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      ++class_depth;
      continue;
    }
    if (c == ']' && class_depth > 0) {
      --class_depth;
      continue;
    }
    if (class_depth > 0 || c != '(') continue;
    if (i + 1 < s.size() && s[i + 1] == '?') {
      if (i + 2 < s.size() && s[i + 2] == '<' && i + 3 < s.size() && s[i + 3] != '=' && s[i + 3] != '!') {
        ++count;
        const std::size_t end = s.find('>', i + 3);
        if (end != s.npos) on_name(s.substr(i + 3, end - (i + 3)), count);
      }
      continue;
    }
    ++count;
  }
  return count;
}

GroupScan scan_groups(const std::u32string& s) {
  GroupScan scan;
  scan.count = scan_groups(std::u32string_view(s), [&scan](std::u32string_view name, int number) {
    if (!scan.names.emplace(name, number).second) scan.duplicate_name = true;
  });
  return scan;
}

std::string capture_name(int n) { return "j" + std::to_string(n); }

struct Flags {
  bool ignore_case = false;
  bool multiline = false;
  bool dot_all = false;
};

class Translator {
 public:
  Translator(std::u32string source, bool ignore_case) : src_(std::move(source)) {
    flags_.push_back(Flags{ignore_case, false, false});
    scan_ = scan_groups(src_);
  }

  std::expected<TranslatedRegex, std::string> run() {
    if (scan_.duplicate_name) return std::unexpected("duplicate capture group name");
    bool nullable = false;
    repeated_.assign(static_cast<std::size_t>(scan_.count) + 1, false);
    // Most translations are about as long as the source; escapes are longer.
    out_.reserve(src_.size() * 2 + 16);
    if (!disjunction(nullable)) return std::unexpected(std::move(error_));
    if (pos_ != src_.size()) return std::unexpected(std::string("unmatched ')'"));
    // ECMAScript clears the captures of a repeated group at each iteration;
    // PCRE2 keeps their last values. That only shows through backreferences
    // (URL patterns report their own groups, which are never repeated), so
    // those are refused rather than matched differently.
    for (const int target : backreferences_)
      if (repeated_[static_cast<std::size_t>(target)])
        return std::unexpected(std::string("backreference to a group inside a repetition is not supported"));
    return TranslatedRegex{std::move(out_), scan_.count};
  }

 private:
  std::u32string src_;
  std::size_t pos_ = 0;
  std::string out_;
  std::string error_;
  std::vector<Flags> flags_;
  GroupScan scan_;
  int capture_count_ = 0;
  int guard_count_ = 0;
  int depth_ = 0;                    // groups, lookarounds and classes open around pos_
  std::vector<bool> repeated_;       // per capture group: inside a repetition
  std::vector<int> backreferences_;  // targets of \N and \k<name>

  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : kNone; }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  const Flags& flags() const { return flags_.back(); }

  // --- emission -----------------------------------------------------------

  static void emit_code_point(char32_t c, std::string& out) {
    if (c < 0x80 && is_ascii_alphanumeric(static_cast<int>(c))) {
      out += static_cast<char>(c);
      return;
    }
    // "\x{HEX}", uppercase without leading zeros, written back to front.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char buffer[16];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    *--p = '}';
    char32_t v = c;
    do {
      *--p = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    *--p = '{';
    *--p = 'x';
    *--p = '\\';
    out.append(p, static_cast<std::size_t>(end - p));
  }

  void emit_literal(char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      out_ += "(?!)";  // a lone surrogate never occurs in UTF-8 input
      return;
    }
    emit_code_point(c, out_);
  }

  // Emits a set; returns whether it matches the empty string (\q{}).
  bool emit_set(Set set) {
    set.remove(0xD800, 0xDFFF);
    std::vector<std::u32string> strings;
    // Only the strings are wanted here: skip the code points, which a
    // negated class holds by the million.
    icu::UnicodeSetIterator it(set);
    it.skipToStrings();
    while (set.hasStrings() && it.next()) {
      const icu::UnicodeString& us = it.getString();
      std::u32string s;
      bool lone_surrogate = false;
      for (int32_t i = 0; i < us.length();) {
        const UChar32 cp = us.char32At(i);
        lone_surrogate = lone_surrogate || (cp >= 0xD800 && cp <= 0xDFFF);
        s += static_cast<char32_t>(cp);
        i += U16_LENGTH(cp);
      }
      // A string with a lone surrogate never occurs in UTF-8 input (nor may
      // PCRE2 be given one).
      if (!lone_surrogate) strings.push_back(std::move(s));
    }
    set.removeAllStrings();
    std::string cls;
    if (set.getRangeCount() == 0) {
      cls = "(?!)";
    } else {
      // With the "i" flag the set is already closed over case (fold()), so
      // it is matched as it stands: a caseless class makes PCRE2 look up
      // every code point of its ranges for other cases, some milliseconds
      // for a negated class.
      const bool as_it_stands = flags().ignore_case;
      // At most "\x{10FFFF}-\x{10FFFF}" per range.
      cls.reserve(static_cast<std::size_t>(set.getRangeCount()) * 21 + 8);
      cls = as_it_stands ? "(?-i:[" : "[";
      for (int32_t r = 0; r < set.getRangeCount(); ++r) {
        const auto lo = static_cast<char32_t>(set.getRangeStart(r));
        const auto hi = static_cast<char32_t>(set.getRangeEnd(r));
        emit_code_point(lo, cls);
        if (hi != lo) {
          cls += '-';
          emit_code_point(hi, cls);
        }
      }
      cls += as_it_stands ? "])" : "]";
    }
    bool has_empty = false;
    std::erase_if(strings, [&](const std::u32string& str) {
      if (str.empty()) has_empty = true;
      return str.empty();
    });
    if (strings.empty() && !has_empty) {
      out_ += cls;
      return false;
    }
    // Longer strings first, then single code points, then the empty string,
    // as ECMAScript tries them.
    std::stable_sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    out_ += "(?:";
    for (const auto& str : strings) {
      for (const char32_t c : str) emit_code_point(c, out_);
      out_ += '|';
    }
    out_ += cls;
    if (has_empty) out_ += "|";
    out_ += ")";
    return has_empty;
  }

  // With the "i" flag, sets are closed over simple case mappings, so that
  // complements and set operations agree with ECMAScript's case-folded
  // matching; emit_set() then has PCRE2 match them as they stand (every
  // pair of code points PCRE2 takes for the same letter is in the closure).
  Set fold(Set set) const {
    if (!flags().ignore_case) return set;
    Set chars = set;
    chars.removeAllStrings();
    chars.closeOver(USET_CASE_INSENSITIVE);
    chars.removeAllStrings();  // full closure adds strings such as "ss"
    set.addAll(chars);
    return set;
  }

  static Set ascii_digits() { return Set(0x30, 0x39); }
  static Set word_chars() {
    Set s(0x30, 0x39);
    s.add(0x41, 0x5A).add(0x5F).add(0x61, 0x7A);
    return s;
  }
  static Set white_space() {
    Set s;
    s.add(0x09, 0x0D).add(0x20).add(0xA0).add(0x1680).add(0x2000, 0x200A).add(0x2028, 0x2029);
    s.add(0x202F).add(0x205F).add(0x3000).add(0xFEFF);
    return s;
  }
  static Set line_terminators() {
    Set s;
    s.add(0x0A).add(0x0D).add(0x2028, 0x2029);
    return s;
  }
  static Set complement_of(Set s) {
    s.removeAllStrings();
    s.complement();
    return s;
  }

  // --- grammar ------------------------------------------------------------

  // Each parse function below appends the translation of what it read to
  // out_ and reports through `nullable` whether that can match the empty
  // string.

  // Nesting is bounded: the parser recurses once per level, and PCRE2
  // refuses more than 250 nested groups (the translation may add one level
  // per level of the source).
  static constexpr int kMaxDepth = 100;
  struct Nested {
    int& depth;
    explicit Nested(int& d) : depth(++d) {}
    ~Nested() { --depth; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
  };

  bool disjunction(bool& nullable) {
    const Nested level(depth_);
    if (depth_ > kMaxDepth) return fail("pattern nested too deeply");
    bool alt = false;
    if (!alternative(alt)) return false;
    nullable = alt;
    while (eat('|')) {
      out_ += '|';
      if (!alternative(alt)) return false;
      nullable = nullable || alt;
    }
    return true;
  }

  bool alternative(bool& nullable) {
    nullable = true;
    while (pos_ < src_.size() && peek() != '|' && peek() != ')') {
      bool t = false;
      if (!term(t)) return false;
      nullable = nullable && t;
    }
    return true;
  }

  bool term(bool& nullable) {
    const char32_t c = peek();
    nullable = true;  // assertions consume nothing
    if (c == '^') {
      ++pos_;
      out_ += flags().multiline ? "(?<![^\\x{A}\\x{D}\\x{2028}\\x{2029}])" : "\\A";
      return no_quantifier_follows();
    }
    if (c == '$') {
      ++pos_;
      out_ += flags().multiline ? "(?![^\\x{A}\\x{D}\\x{2028}\\x{2029}])" : "\\z";
      return no_quantifier_follows();
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      const bool negate = peek(1) == 'B';
      pos_ += 2;
      // ECMAScript word boundaries use its own word characters, not PCRE2's
      // (which may follow Unicode properties).
      std::string w;
      std::swap(out_, w);
      emit_set(fold(word_chars()));
      std::swap(out_, w);
      if (negate)
        out_ += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
      else
        out_ += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
      return no_quantifier_follows();
    }
    if (c == '(' && peek(1) == '?' &&
        (peek(2) == '=' || peek(2) == '!' || (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')))) {
      const bool behind = peek(2) == '<';
      const std::size_t len = behind ? 4 : 3;
      out_ += behind ? (peek(3) == '=' ? "(?<=" : "(?<!") : (peek(2) == '=' ? "(?=" : "(?!");
      pos_ += len;
      bool inner = false;
      if (!disjunction(inner)) return false;
      if (!eat(')')) return fail("missing ')'");
      out_ += ')';
      return no_quantifier_follows();  // assertions cannot be quantified with u or v
    }
    const std::size_t start = out_.size();
    const int first_capture = capture_count_ + 1;
    bool atom_nullable = false;
    if (!atom(atom_nullable)) return false;
    bool repeats = false;
    if (!quantifier(start, atom_nullable, nullable, repeats)) return false;
    if (repeats)
      for (int g = first_capture; g <= capture_count_; ++g) repeated_[static_cast<std::size_t>(g)] = true;
    return true;
  }

  bool no_quantifier_follows() {
    const char32_t c = peek();
    if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
    return true;
  }

  bool read_decimal(std::uint64_t& value) {
    if (!is_ascii_digit(static_cast<int>(peek()))) return false;
    value = 0;
    while (is_ascii_digit(static_cast<int>(peek()))) {
      value = std::min<std::uint64_t>(value * 10 + (peek() - '0'), UINT32_MAX);
      ++pos_;
    }
    return true;
  }

  // The quantifier (if any) after the atom emitted from out_[atom_start].
  // Sets `repeats` when the quantifier allows more than one iteration.
  bool quantifier(std::size_t atom_start, bool atom_nullable, bool& nullable, bool& repeats) {
    const char32_t c = peek();
    std::string q;
    std::uint64_t lo = 0;
    repeats = false;
    if (c == '*' || c == '+' || c == '?') {
      ++pos_;
      q = static_cast<char>(c);
      lo = c == '+' ? 1 : 0;
      repeats = c != '?';
    } else if (c == '{') {
      ++pos_;
      std::uint64_t hi = 0;
      if (!read_decimal(lo)) return fail("incomplete quantifier");
      bool open_ended = false;
      bool has_hi = false;
      if (eat(',')) {
        if (read_decimal(hi))
          has_hi = true;
        else
          open_ended = true;
      }
      if (!eat('}')) return fail("incomplete quantifier");
      if (has_hi && hi < lo) return fail("numbers out of order in {} quantifier");
      if (lo > 65535 || hi > 65535) return fail("quantifier too large for the matcher");
      repeats = open_ended || (has_hi ? hi > 1 : lo > 1);
      q = "{" + std::to_string(lo);
      if (open_ended) q += ",";
      if (has_hi) q += "," + std::to_string(hi);
      q += "}";
    } else {
      nullable = atom_nullable;
      return true;
    }
    if (eat('?')) q += '?';
    nullable = atom_nullable || lo == 0;
    if (atom_nullable && lo == 0) {
      // ECMAScript rejects an iteration beyond the minimum that matches the
      // empty string (RepeatMatcher), so /(a*)?/ leaves the group undefined
      // on "". PCRE2 accepts such an iteration. Each iteration therefore
      // records the rest of the subject first and fails if it is unchanged
      // afterwards, i.e. if nothing was consumed. The record must cost the
      // same on every iteration: PCRE2 takes an unbounded dot-all ".*" to
      // the end of the subject in one step, where "[\s\S]*" walks it
      // character by character (quadratic over the iterations). The check
      // compares lengths first, so it is cheap unless the iteration was
      // empty, and is made case-sensitive so that it stays a plain compare.
      const std::string guard = "z" + std::to_string(++guard_count_);
      const std::string atom_text = out_.substr(atom_start);
      out_.resize(atom_start);
      out_ += "(?:(?=(?<" + guard + ">(?s).*))" + atom_text + "(?-i:(?!\\k<" + guard + ">)))";
    }
    out_ += q;
    return no_quantifier_follows();
  }

  bool atom(bool& nullable) {
    const char32_t c = peek();
    nullable = false;
    switch (c) {
      case '.':
        ++pos_;
        out_ += flags().dot_all ? "(?s:.)" : "[^\\x{A}\\x{D}\\x{2028}\\x{2029}]";
        return true;
      case '(':
        return group(nullable);
      case '[': {
        ++pos_;
        auto set = character_class();
        if (!set) return false;
        nullable = emit_set(std::move(*set));
        return true;
      }
      case '\\':
        return atom_escape(nullable);
      case '*':
      case '+':
      case '?':
      case '{':
        return fail("nothing to repeat");
      case ']':
      case '}':
        return fail("lone quantifier bracket");
      default:
        ++pos_;
        emit_literal(c);
        return true;
    }
  }

  bool group(bool& nullable) {
    ++pos_;  // '('
    bool pushed_flags = false;
    if (!eat('?')) {
      // Capture groups are emitted with names, so that the guards added by
      // quantifier() do not shift the numbers callers see.
      out_ += "(?<" + capture_name(++capture_count_) + ">";
    } else if (eat(':')) {
      out_ += "(?:";
    } else if (peek() == '<') {
      ++pos_;
      std::u32string name;
      if (!is_id_start_ascii(peek())) return fail("invalid capture group name");
      while (is_id_part_ascii(peek())) name += src_[pos_++];
      if (!eat('>')) return fail("invalid capture group name");
      ++capture_count_;
      out_ += "(?<" + capture_name(capture_count_) + ">";
    } else {
      if (!modifiers()) return false;
      pushed_flags = true;
    }
    if (!disjunction(nullable)) return false;
    if (!eat(')')) return fail("missing ')'");
    out_ += ')';
    if (pushed_flags) flags_.pop_back();
    return true;
  }

  // (?ims-ims: ... ) from ECMAScript 2025. Pushes the group's flags.
  bool modifiers() {
    Flags f = flags();
    std::string add;
    std::string remove;
    std::string* current = &add;
    for (;;) {
      const char32_t c = peek();
      if (c == ':') break;
      if (c == '-' && current == &add) {
        current = &remove;
        ++pos_;
        continue;
      }
      if (c != 'i' && c != 'm' && c != 's') return fail("invalid group");
      const char ch = static_cast<char>(c);
      if (add.find(ch) != std::string::npos || remove.find(ch) != std::string::npos)
        return fail("repeated flag in modifiers");
      *current += ch;
      ++pos_;
    }
    ++pos_;  // ':'
    if (add.empty() && remove.empty() && current == &remove) return fail("invalid group");
    for (const char ch : add) {
      if (ch == 'i') f.ignore_case = true;
      if (ch == 'm') f.multiline = true;
      if (ch == 's') f.dot_all = true;
    }
    for (const char ch : remove) {
      if (ch == 'i') f.ignore_case = false;
      if (ch == 'm') f.multiline = false;
      if (ch == 's') f.dot_all = false;
    }
    out_ += "(?";
    if (add.find('i') != std::string::npos) out_ += "i";
    if (remove.find('i') != std::string::npos) out_ += "-i";
    out_ += ":";
    flags_.push_back(f);
    return true;
  }

  // A backreference to a group that did not participate matches the empty
  // string in ECMAScript; in PCRE2 it fails unless made conditional.
  void emit_backreference(int n) {
    backreferences_.push_back(n);
    const std::string name = capture_name(n);
    out_ += "(?(<" + name + ">)\\k<" + name + ">|)";
  }

  bool atom_escape(bool& nullable) {
    ++pos_;  // '\'
    nullable = false;
    const char32_t c = peek();
    if (c == kNone) return fail("\\ at end of pattern");
    if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W' || c == 'p' || c == 'P') {
      auto set = class_escape();
      if (!set) return false;
      nullable = emit_set(std::move(*set));
      return true;
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return fail("invalid named reference");
      std::u32string name;
      while (pos_ < src_.size() && peek() != '>') name += src_[pos_++];
      if (!eat('>')) return fail("invalid named reference");
      const auto it = scan_.names.find(name);
      if (it == scan_.names.end()) return fail("invalid named reference");
      emit_backreference(it->second);
      nullable = true;
      return true;
    }
    if (c >= '1' && c <= '9') {
      std::uint64_t n = 0;
      read_decimal(n);
      if (n > static_cast<std::uint64_t>(scan_.count)) return fail("invalid escape");
      emit_backreference(static_cast<int>(n));
      nullable = true;
      return true;
    }
    const char32_t ch = character_escape();
    if (ch == kNone) return false;
    emit_literal(ch);
    return true;
  }

  // CharacterEscape (after the backslash); kNone on error.
  char32_t character_escape() {
    const char32_t c = peek();
    switch (c) {
      case 'f':
        ++pos_;
        return 0x0C;
      case 'n':
        ++pos_;
        return 0x0A;
      case 'r':
        ++pos_;
        return 0x0D;
      case 't':
        ++pos_;
        return 0x09;
      case 'v':
        ++pos_;
        return 0x0B;
      case 'c': {
        const char32_t letter = peek(1);
        if (!is_ascii_alpha(static_cast<int>(letter))) {
          fail("invalid unicode escape");
          return kNone;
        }
        pos_ += 2;
        return letter % 32;
      }
      case '0':
        if (is_ascii_digit(static_cast<int>(peek(1)))) {
          fail("invalid decimal escape");
          return kNone;
        }
        ++pos_;
        return 0;
      case 'x': {
        const int h1 = hex_digit_value(peek(1));
        const int h2 = hex_digit_value(peek(2));
        if (h1 < 0 || h2 < 0) {
          fail("invalid escape");
          return kNone;
        }
        pos_ += 3;
        return static_cast<char32_t>(h1 * 16 + h2);
      }
      case 'u':
        return unicode_escape();
      default:
        if (c != kNone && (is_syntax_character(c) || c == '/')) {
          ++pos_;
          return c;
        }
        fail("invalid escape");
        return kNone;
    }
  }

  char32_t unicode_escape() {
    ++pos_;  // 'u'
    if (eat('{')) {
      char32_t v = 0;
      int digits = 0;
      while (hex_digit_value(peek()) >= 0) {
        v = v * 16 + static_cast<char32_t>(hex_digit_value(peek()));
        if (v > 0x10FFFF) {
          fail("invalid unicode escape");
          return kNone;
        }
        ++pos_;
        ++digits;
      }
      if (digits == 0 || !eat('}')) {
        fail("invalid unicode escape");
        return kNone;
      }
      return v;
    }
    const auto hex4 = [&](std::size_t at) -> int {
      int v = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const int d = hex_digit_value(pos_ + at + k < src_.size() ? src_[pos_ + at + k] : kNone);
        if (d < 0) return -1;
        v = v * 16 + d;
      }
      return v;
    };
    const int lead = hex4(0);
    if (lead < 0) {
      fail("invalid unicode escape");
      return kNone;
    }
    pos_ += 4;
    if (lead >= 0xD800 && lead <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      ++pos_;
      ++pos_;
      const int trail = hex4(0);
      if (trail >= 0xDC00 && trail <= 0xDFFF) {
        pos_ += 4;
        return static_cast<char32_t>(0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
      }
      pos_ -= 2;  // not a pair: the second escape stands on its own
    }
    return static_cast<char32_t>(lead);
  }

  // \d \D \s \S \w \W \p{..} \P{..} (after the backslash).
  std::optional<Set> class_escape() {
    const char32_t c = src_[pos_++];
    switch (c) {
      case 'd':
        return fold(ascii_digits());
      case 'D':
        return complement_of(fold(ascii_digits()));
      case 's':
        return white_space();
      case 'S':
        return complement_of(white_space());
      case 'w':
        return fold(word_chars());
      case 'W':
        return complement_of(fold(word_chars()));
      default:
        break;
    }
    const bool negate = c == 'P';
    if (!eat('{')) {
      fail("invalid property name");
      return std::nullopt;
    }
    std::string name;
    std::string value;
    std::string* current = &name;
    while (peek() != '}') {
      const char32_t ch = peek();
      if (ch == '=' && current == &name) {
        current = &value;
        ++pos_;
        continue;
      }
      if (!is_ascii_alphanumeric(static_cast<int>(ch)) && ch != '_') {
        fail("invalid property name");
        return std::nullopt;
      }
      *current += static_cast<char>(ch);
      ++pos_;
    }
    ++pos_;  // '}'
    if (name.empty() || (current == &value && value.empty())) {
      fail("invalid property name");
      return std::nullopt;
    }
    if (!is_ecmascript_property(name, value, current == &value)) {
      fail("invalid property name");
      return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    Set set;
    set.applyPropertyAlias(icu::UnicodeString::fromUTF8(name), icu::UnicodeString::fromUTF8(value), status);
    if (U_FAILURE(status)) {
      fail("invalid property name");
      return std::nullopt;
    }
    if (negate) {
      if (set.hasStrings()) {
        fail("negated property of strings");
        return std::nullopt;
      }
      return complement_of(fold(set));
    }
    return fold(set);
  }

  // --- v-mode character classes -------------------------------------------

  // After '['. Parses "^"? ClassContents "]".
  std::optional<Set> character_class() {
    const Nested level(depth_);
    if (depth_ > kMaxDepth) {
      fail("pattern nested too deeply");
      return std::nullopt;
    }
    const bool negated = eat('^');
    auto set = class_contents();
    if (!set) return std::nullopt;
    if (!eat(']')) {
      fail("unterminated character class");
      return std::nullopt;
    }
    if (negated) {
      if (set->hasStrings()) {
        fail("negated character class may contain strings");
        return std::nullopt;
      }
      return complement_of(fold(*set));
    }
    return set;
  }

  // ClassSetCharacter; kNone when the next item is not a single character
  // (with error_ set when it is not valid at all).
  char32_t class_set_character(bool& not_a_character) {
    not_a_character = false;
    const char32_t c = peek();
    if (c == kNone) {
      fail("unterminated character class");
      return kNone;
    }
    if (c == '\\') {
      const char32_t e = peek(1);
      if (e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W' || e == 'p' || e == 'P' || e == 'q') {
        not_a_character = true;
        return kNone;
      }
      ++pos_;
      if (e == 'b') {
        ++pos_;
        return 0x08;
      }
      if (e != kNone && is_class_set_reserved_punctuator(e)) {
        ++pos_;
        return e;
      }
      return character_escape();
    }
    if (is_class_set_syntax_character(c)) {
      fail("invalid character in character class");
      return kNone;
    }
    if (is_class_set_reserved_double_punctuator_char(c) && peek(1) == c) {
      fail("invalid set operation in character class");
      return kNone;
    }
    ++pos_;
    return c;
  }

  // After "\q": "{" ClassString ("|" ClassString)* "}". A function of its
  // own, so that class_operand() keeps a small frame.
  std::optional<Set> class_string_disjunction() {
    if (!eat('{')) {
      fail("invalid escape");
      return std::nullopt;
    }
    Set set;
    icu::UnicodeString current;
    int length = 0;
    for (;;) {
      if (peek() == '}' || peek() == '|') {
        if (length == 1)
          set.add(current.char32At(0));
        else
          set.add(current);  // includes the empty string
        current.remove();
        length = 0;
        if (eat('}')) break;
        ++pos_;
        continue;
      }
      bool not_char = false;
      const char32_t ch = class_set_character(not_char);
      if (ch == kNone) {
        if (not_char) fail("invalid escape");
        return std::nullopt;
      }
      current.append(static_cast<UChar32>(ch));
      ++length;
    }
    return fold(set);
  }

  // ClassSetOperand or, when `allow_range`, ClassSetRange. Sets `was_range`.
  std::optional<Set> class_operand(bool allow_range, bool& was_range) {
    was_range = false;
    if (peek() == '[') {
      ++pos_;
      auto nested = character_class();
      if (!nested) return std::nullopt;
      return fold(*nested);
    }
    if (peek() == '\\' && peek(1) == 'q') {
      pos_ += 2;
      return class_string_disjunction();
    }
    bool not_char = false;
    const char32_t lo = class_set_character(not_char);
    if (not_char) {
      ++pos_;  // backslash
      return class_escape();
    }
    if (lo == kNone) return std::nullopt;
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++pos_;
      const char32_t hi = class_set_character(not_char);
      if (not_char) {
        fail("invalid character class range");
        return std::nullopt;
      }
      if (hi == kNone) return std::nullopt;
      if (hi < lo) {
        fail("range out of order in character class");
        return std::nullopt;
      }
      was_range = true;
      return fold(Set(static_cast<UChar32>(lo), static_cast<UChar32>(hi)));
    }
    return fold(Set(static_cast<UChar32>(lo), static_cast<UChar32>(lo)));
  }

  std::optional<Set> class_contents() {
    if (peek() == ']') return Set();
    bool was_range = false;
    auto first = class_operand(true, was_range);
    if (!first) return std::nullopt;
    const bool intersection = !was_range && peek() == '&' && peek(1) == '&';
    const bool subtraction = !was_range && peek() == '-' && peek(1) == '-';
    if (intersection || subtraction) {
      Set result = *first;
      const char32_t op = intersection ? '&' : '-';
      while (peek() == op && peek(1) == op) {
        pos_ += 2;
        if (intersection && peek() == '&') {
          fail("invalid set operation in character class");
          return std::nullopt;
        }
        auto operand = class_operand(false, was_range);
        if (!operand) return std::nullopt;
        if (intersection)
          result.retainAll(*operand);
        else
          result.removeAll(*operand);
      }
      if (peek() != ']') {
        fail("invalid set operation in character class");
        return std::nullopt;
      }
      return result;
    }
    Set result = *first;
    while (peek() != ']') {
      if (peek() == kNone) {
        fail("unterminated character class");
        return std::nullopt;
      }
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        fail("invalid set operation in character class");
        return std::nullopt;
      }
      auto item = class_operand(true, was_range);
      if (!item) return std::nullopt;
      result.addAll(*item);
    }
    return result;
  }
};

}  // namespace

std::expected<TranslatedRegex, std::string> translate_js_regex(std::string_view source, bool ignore_case) {
  Translator t(utf8_to_utf32(source), ignore_case);
  return t.run();
}

std::string capture_group_name(int index) { return capture_name(index); }

int count_capturing_groups(std::string_view source) {
  return scan_groups(source, [](std::string_view, int) {});
}

}  // namespace vemlo::url::detail
