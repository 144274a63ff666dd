#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemlo::utf8 {
namespace {

using namespace std::literals;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Each input with the code points a decoder must read from it, U+FFFD once
// per maximal ill-formed subpart (Unicode 3.9, Table 3-8 and its neighbours).
struct Case {
  const char* name;
  std::string bytes;
  std::u32string code_points;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"empty", "", U""},
      {"ascii with NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"each length at its bounds", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       U"\x7F\x80\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000"},
      {"U+FFFD itself is well formed", "\xEF\xBF\xBD", U"\uFFFD"},
      // Overlong forms: C0 and C1 never lead; E0 and F0 need a high enough second byte.
      {"overlong two bytes", "\xC0\xAF\xC1\x81", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes of U+FFFF", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Surrogates: ED is followed by 80..9F only.
      {"high surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"low surrogate", "\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate pair in CESU form", "\xED\xA0\xBD\xED\xB8\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Above U+10FFFF: F4 is followed by 80..8F only, F5..FF never lead.
      {"U+110000", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 lead", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"five- and six-byte forms", "\xF8\x88\x80\x80\x80\xFC", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"FE and FF", "\xFE\xFF", U"\uFFFD\uFFFD"},
      // Truncation: a well-formed prefix is one subpart, whatever ends it.
      {"truncated at the end", "a\xE2\x82", U"a\uFFFD"},
      {"truncated four bytes", "\xF0\x9F\x98", U"\uFFFD"},
      {"truncated, then ascii", "\xF0\x9F\x98x", U"\uFFFDx"},
      {"truncated, then a new sequence", "\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},
      {"lone continuation bytes", "\x80\xBF", U"\uFFFD\uFFFD"},
      {"lead without continuation", "\xC3x", U"\uFFFDx"},
      {"the example of Unicode Table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  return table;
}

TEST(Utf8, DecodesEachCaseWithOneReplacementPerMaximalSubpart) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + ": " + hex(c.bytes));
    EXPECT_EQ(to_utf32(c.bytes), c.code_points);
    const bool valid = c.code_points.find(kReplacement) == std::u32string::npos || c.bytes == "\xEF\xBF\xBD";
    EXPECT_EQ(is_valid(c.bytes), valid);
    // The repaired text is valid, decodes the same, and is unchanged when already valid.
    const std::string repaired = to_valid(c.bytes);
    EXPECT_TRUE(is_valid(repaired)) << hex(repaired);
    EXPECT_EQ(to_utf32(repaired), c.code_points);
    EXPECT_EQ(from_utf32(c.code_points), repaired);
    if (valid) {
      EXPECT_EQ(repaired, c.bytes);
    }
    // Step by step, the lengths cover the input and every well-formed step re-encodes to its bytes.
    std::size_t covered = 0;
    for (std::size_t i = 0; i < c.bytes.size();) {
      const Decoded d = decode(c.bytes, i);
      ASSERT_GE(d.length, 1U);
      ASSERT_LE(i + d.length, c.bytes.size());
      if (d.well_formed) {
        std::string again;
        append(again, d.code_point);
        EXPECT_EQ(again, c.bytes.substr(i, d.length));
      } else {
        EXPECT_EQ(d.code_point, kReplacement);
      }
      i += d.length;
      covered = i;
    }
    EXPECT_EQ(covered, c.bytes.size());
  }
}

// The ASCII fast path reads eight bytes at a time; a bad byte at any offset
// behind a run of ASCII must still be seen.
TEST(Utf8, ValidityAtEveryOffsetOfTheFastPath) {
  for (std::size_t prefix = 0; prefix < 20; ++prefix) {
    const std::string ascii(prefix, 'a');
    EXPECT_FALSE(is_valid(ascii + "\xED\xA0\x80" + ascii)) << prefix;
    EXPECT_FALSE(is_valid(ascii + "\xC0\x80")) << prefix;
    EXPECT_FALSE(is_valid(ascii + "\xE2\x82")) << prefix;
    EXPECT_TRUE(is_valid(ascii + "\xE2\x82\xAC" + ascii)) << prefix;
  }
}

TEST(Utf8, AppendWritesNonScalarValuesAsTheReplacement) {
  for (const char32_t cp : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    append(out, cp);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(cp);
  }
}

// The UTF-8 of UTF-16 units, by the rules spelled out one unit at a time.
std::string reference(std::u16string_view units) {
  std::u32string code_points;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      code_points += 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else {
      code_points += unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit;
    }
  }
  return from_utf32(code_points);
}

std::string encode(std::u16string_view units) {
  std::string out(units.size() * 3, '\xAA');
  out.resize(from_utf16(units, out.data()));
  return out;
}

TEST(Utf8, FromUtf16WritesPairsAndReplacesLoneSurrogates) {
  const std::u16string cases[] = {
      u"",
      u"\0a\0"s,
      u"\u007F\u0080\u07FF\u0800\uFFFF",
      u"\U00010000\U0010FFFF\U0001F600",
      u"\xD800",
      u"\xDC00",
      u"a\xDC00\xD800z",
      u"\xD800\xD800\xDC00",
      u"\xDBFF",
      u"جست\u200cوجو",
  };
  for (const auto& units : cases) EXPECT_EQ(hex(encode(units)), hex(reference(units)));
}

TEST(Utf8, FromUtf16AtEveryOffsetOfTheFastPath) {
  // Something that isn't ASCII at each place around the 16-unit blocks,
  // pairs split across a block's edge included.
  for (const std::u16string& inner : {u"é"s, u"\U0001F600"s, u"\xD800"s, u"\x80"s, u"\xFF80"s}) {
    for (std::size_t at = 0; at <= 40; ++at) {
      std::u16string units(48, u'a');
      units.replace(at, inner.size(), inner);
      ASSERT_EQ(hex(encode(units)), hex(reference(units))) << "at " << at;
      ASSERT_EQ(hex(encode(std::u16string_view(units).substr(0, at + 1))), hex(reference(units.substr(0, at + 1))))
          << "cut at " << at;
    }
  }
}

}  // namespace
}  // namespace vemlo::utf8
