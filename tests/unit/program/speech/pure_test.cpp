// Pure parts of the speech commands: rate argument, language prefix, text cut
// and the white-space test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "program/speech/speech.hpp"

namespace vemlo::speech {
namespace {

// Each test passes fixed inputs to one function and compares the returned value, so no process is
// started and the tests can run in any order. The two helpers build inputs: one encodes a code
// point as UTF-8 for the white-space test, the other makes texts around the 400-character cut. The
// encoder does not check for surrogates or values past U+10FFFF, so ill-formed bytes are written
// as literals instead.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    // U+0000 becomes a string holding one zero byte, not an empty string.
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+0085 becomes C2 85: the bits above the low six go in the lead byte, the low six in the
    // continuation byte.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Appends whole units, so a multi-byte character is never split; zero times gives an empty string.
std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The expected argument is (rate - 1) * 100, rounded and held within -90 to 100: 1.25 gives 25,
// while 0.05 would give -95 and stops at -90. The float 0.985f lies slightly above 0.985, so it
// gives about -1.4999986 and rounds to -1, not -2.
TEST(RateArgument, MapsRateToSpeechDispatcherSteps) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float rate;
    const char* argument;
  } cases[] = {
      {1.0f, "0"},
      {2.0f, "100"},
      {2.5f, "100"},
      {1e30f, "100"},
      {kInf, "100"},
      {1.5f, "50"},
      {1.25f, "25"},
      {1.1f, "10"},
      {0.9f, "-10"},
      {0.75f, "-25"},
      {0.5f, "-50"},
      {0.1f, "-90"},
      {0.05f, "-90"},
      {0.0f, "-90"},
      {-1.0f, "-90"},
      {-kInf, "-90"},
      {1.234f, "23"},
      // Single precision: just under x.5, so rounded down.
      {1.015f, "1"},
      {1.005f, "0"},
      // Just under -0.5: rounds to zero, written without a sign.
      {0.995f, "0"},
      {0.985f, "-1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rate_argument(c.rate), c.argument) << "rate " << c.rate;
  }
}

// Either '-' or '_' ends the prefix, whichever comes first, so "sr-Latn_RS" gives "sr". Letter
// case is kept, and a leading separator gives an empty prefix.
TEST(LanguagePrefix, TakesThePartBeforeTheFirstSeparator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"},         {"FA-ir", "FA"},     {"", ""},
      {"-IR", ""},     {"_US", ""},     {"zh_Hant-TW", "zh"}, {"sr-Latn_RS", "sr"}};
  for (const auto& [lang, prefix] : cases) {
    EXPECT_EQ(language_prefix(lang), prefix) << "lang \"" << lang << "\"";
  }
}

// An absent language leaves out "-l", but an empty prefix still sends "-l" with an empty argument.
// The "--" keeps a text such as "-h" from being read as an option.
TEST(SpeakArguments, RateThenOptionalLanguageThenMarkerThenText) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(speak_arguments(1.0f, std::nullopt, "-h"), (Args{"-r", "0", "--", "-h"}));
  EXPECT_EQ(speak_arguments(1.2f, "fa-IR", " x "), (Args{"-r", "20", "-l", "fa", "--", " x "}));
  EXPECT_EQ(speak_arguments(0.5f, "", "x"), (Args{"-r", "-50", "-l", "", "--", "x"}));
  EXPECT_EQ(speak_arguments(2.0f, "-IR", "x"), (Args{"-r", "100", "-l", "", "--", "x"}));
}

// The limit counts characters, not bytes or UTF-16 units: 400 smiles take 1600 bytes and 800
// units, and all are kept. In the mixed case, "ab" uses two places and leaves 398 for the two-byte
// letters. Leading spaces count too, so words after 400 of them are lost.
TEST(CutText, KeepsTheFirst400ScalarValues) {
  const std::string smile = "\U0001F600";  // 4 bytes, one scalar value (two UTF-16 units)
  const std::string qaf = "\u0642";        // 2 bytes
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"399 ascii", repeat("a", 399), repeat("a", 399)},
      {"400 ascii", repeat("a", 400), repeat("a", 400)},
      {"500 ascii", repeat("a", 500), repeat("a", 400)},
      {"500 outside the BMP", repeat(smile, 500), repeat(smile, 400)},
      {"400 outside the BMP, then ascii", repeat(smile, 400) + "x", repeat(smile, 400)},
      {"399 ascii, then one outside the BMP, then more", repeat("a", 399) + smile + "bc", repeat("a", 399) + smile},
      {"mixed widths", "ab" + repeat(qaf, 450), "ab" + repeat(qaf, 398)},
      {"400 spaces, then words", repeat(" ", 400) + "words", repeat(" ", 400)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_text(c.text), c.expected) << c.name;
  }
}

TEST(IsBlank, WhiteSpacePropertyExactly) {
  const std::vector<char32_t> white = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Joins characters of one, two and three bytes, so the check must advance by the right width
  // after each.
  std::string all;
  for (const char32_t c : white) {
    // The cast is needed because C++20 deletes the operator that streams a char32_t to a narrow
    // stream.
    EXPECT_TRUE(is_blank(utf8(c))) << "U+" << std::hex << static_cast<unsigned>(c);
    all += utf8(c);
  }
  EXPECT_TRUE(is_blank(all));
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n  \n"));

  // Look-alikes without the property: separators of other kinds, zero-width
  // characters, the byte-order mark.
  const std::vector<char32_t> not_white = {0x0000, 0x0008, 0x000E, 0x001C, 0x001F, 0x0021, 0x0084, 0x0086,
                                           0x00AD, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D, 0x2027, 0x202A,
                                           0x2060, 0x2800, 0x3001, 0x3164, 0xFEFF, 0x1F600};
  for (const char32_t c : not_white) {
    // The spaces on both sides mean that looking only at the first or last character would wrongly
    // pass.
    std::string text(" ");
    // Appending a std::string keeps the zero byte of U+0000, which a C string would end at.
    text.append(utf8(c)).append(" ");
    EXPECT_FALSE(is_blank(text)) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(is_blank("  a  "));
  // Not UTF-8 at all: a stray continuation byte, a truncated sequence, an
  // encoded surrogate, an overlong space.
  for (const std::string bad : {"\x80", " \xE2\x80", "\xED\xA0\x80", "\xC0\xA0"}) {
    // Ill-formed text counts as not blank. A lax decoder would read C0 A0 as U+0020 and call it a
    // space.
    EXPECT_FALSE(is_blank(bad)) << "bytes of length " << bad.size();
  }
}

}  // namespace
}  // namespace vemlo::speech
