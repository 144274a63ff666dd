// Host processing at the Unicode version of the vendored tables: NFC against
// every NormalizationTest case, UTS #46 ToASCII through the URL Standard's
// domain to ASCII, and Punycode.
//
// Usage: url_idna_test [gtest flags] [NormalizationTest.txt]

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "url/host.hpp"
#include "url/idna.hpp"
#include "url/nfc.hpp"
#include "url/punycode.hpp"
#include "url/unicode_tables.hpp"
#include "url/url.hpp"

namespace {

std::string normalization_test_path = VEMLO_NORMALIZATION_TEST;

std::u32string parse_sequence(const std::string& s) {
  std::u32string out;
  std::istringstream in(s);
  std::string item;
  while (in >> item) out.push_back(static_cast<char32_t>(std::stoul(item, nullptr, 16)));
  return out;
}

std::string hex(const std::u32string& s) {
  std::ostringstream out;
  for (const char32_t c : s) out << std::hex << std::uppercase << static_cast<unsigned>(c) << ' ';
  return out.str();
}

TEST(Nfc, EveryNormalizationTestCase) {
  using vemlo::url::unicode::to_nfc;
  std::ifstream in(normalization_test_path);
  ASSERT_TRUE(in) << "cannot read " << normalization_test_path;
  std::string line;
  std::string part;
  std::set<char32_t> part1;
  std::map<std::string, int> cases_per_part;
  int cases = 0;
  int failed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      part = line;
      cases_per_part[part];
      continue;
    }
    std::vector<std::u32string> c;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ';')) c.push_back(parse_sequence(field));
    ASSERT_GE(c.size(), 5u) << line;
    ++cases;
    ++cases_per_part[part];
    if (part == "@Part1") part1.insert(c[0][0]);
    // c2 == NFC(c1) == NFC(c2) == NFC(c3), c4 == NFC(c4) == NFC(c5)
    const bool ok = to_nfc(c[0]) == c[1] && to_nfc(c[1]) == c[1] && to_nfc(c[2]) == c[1] && to_nfc(c[3]) == c[3] &&
                    to_nfc(c[4]) == c[3];
    if (!ok && ++failed <= 20) ADD_FAILURE() << part << ": " << line << " gave NFC(c1) = " << hex(to_nfc(c[0]));
  }
  // Every code point that Part 1 does not list is its own NFC.
  int unlisted = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || part1.contains(c)) continue;
    ++unlisted;
    const std::u32string one(1, c);
    if (to_nfc(one) != one && ++failed <= 20) ADD_FAILURE() << "U+" << hex(one) << "changes under NFC";
  }
  std::printf("NormalizationTest: %d cases and %d unlisted code points, %d failures\n", cases, unlisted, failed);
  // The whole file was read: every part it names has its cases, and Part 1,
  // which the unlisted code points are judged against, is among them.
  EXPECT_TRUE(in.eof());
  ASSERT_TRUE(cases_per_part.contains("@Part1"));
  for (const auto& [name, count] : cases_per_part) EXPECT_GT(count, 0) << name << " has no cases";
  EXPECT_EQ(failed, 0);
}

// Marks new in Unicode 17.0, which NormalizationTest (16.0 files) does not
// reach: canonical ordering must know their classes (U+1ADD is 220, U+1ACF
// is 230, U+1AEB is 234).
TEST(Nfc, OrdersMarksOfUnicode17) {
  using vemlo::url::unicode::to_nfc;
  EXPECT_EQ(to_nfc(U"a\u1ACF\u1ADD"), U"a\u1ADD\u1ACF");
  EXPECT_EQ(to_nfc(U"a\u1ADD\u1ACF"), U"a\u1ADD\u1ACF");
  EXPECT_EQ(to_nfc(U"a\u1AEB\u0301"), U"\u00E1\u1AEB");
  EXPECT_EQ(to_nfc(U"\U0001E6E3\u0316"), U"\u0316\U0001E6E3");  // reordering needs no starter
}

struct DomainCase {
  const char* input;
  const char* ascii;  // nullptr: failure
};

void check(const std::vector<DomainCase>& cases) {
  for (const auto& c : cases) {
    const auto got = vemlo::url::detail::domain_to_ascii(c.input);
    if (c.ascii == nullptr)
      EXPECT_FALSE(got.has_value()) << c.input << " gave " << *got;
    else if (!got.has_value())
      ADD_FAILURE() << c.input << " failed: " << got.error();
    else
      EXPECT_EQ(*got, c.ascii) << c.input;
  }
}

// Where ICU 72 (Unicode 15.0) and Unicode 17.0's UTS #46 part.
TEST(DomainToAscii, Unicode17Changes) {
  check({
      // U+1E9E maps to ß (15.1); ß is kept (nontransitional).
      {"\u1E9E.com", "xn--zca.com"},
      {"FA\u1E9E.de", "xn--fa-hia.de"},
      // Mapped since 16.0: Georgian capitals, U+04C0, U+2132, U+2183.
      {"\u10A0.ge", "xn--rkj.ge"},
      {"\u10C5\u10C7", "xn--tlje"},
      {"\u04C0.ru", "xn--s5a.ru"},
      {"\u2132.com", "xn--73g.com"},
      {"\u2183x", "xn--x-81n"},
      // Default_Ignorable code points ignored since 16.0.
      {"a\u180Eb.com", "ab.com"},
      {"a\u115Fb", "ab"},
      {"a\u1160b", "ab"},
      {"a\uFFA0b", "ab"},
      {"a\u17B4b", "ab"},
      {"a\u206Bb", "ab"},
      {"a\U0001D175b", "ab"},
      // Valid since 17.0: CJK Extension J.
      {"\U00032931.cn", "xn--982o.cn"},
      // Disallowed only after NFC (15.1): CJK compatibility ideographs.
      {"\U0002F868.jp", "xn--snl.jp"},
      {"\U0002F800", "xn--viq"},
  });
}

TEST(DomainToAscii, ValidityCriteria) {
  check({
      // Joiners: after a virama, or ZWNJ between joining letters (RFC 5892, A.1 and A.2).
      {"\u0915\u094D\u200C\u0937", "xn--11b2ezcs70k"},
      {"\u0915\u094D\u200D\u0937", "xn--11b2ezcw70k"},
      {"\u0628\u200C\u0628", "xn--ngba799q"},
      {"\u0628\u064B\u200C\u064B\u0628", "xn--ngba8ha8704a"},
      {"a\u200Cb", nullptr},
      {"\u0628\u200C", nullptr},
      {"\u200D.example", nullptr},
      {"xn--1ug.\u00DF", nullptr},
      // The Bidi rule, in domains with an RTL label (RFC 5893, section 2).
      {"\u05D0\u05D1.com", "xn--4dbc.com"},
      {"\u05D0\u0300", "xn--ksa35l"},
      {"a\u05D0", nullptr},
      {"\u0661\u0662.\u0663", nullptr},
      {"\u064A.1", nullptr},
      {"1.\u064A", nullptr},
      {"\u05D01\u0661", nullptr},
      {"\u064A.", "xn--mhb."},
      // A label may not begin with a mark; disallowed code points fail.
      {"\u0300a.com", nullptr},
      {"\uFFFD.com", nullptr},
      {"\uE000.com", nullptr},
      // Deviations stay (nontransitional); ignored code points go; the four full stops.
      {"fa\u00DF.de", "xn--fa-hia.de"},
      {"\u03C2.gr", "xn--3xa.gr"},
      {"a\u00ADb", "ab"},
      {"a\u3002b\uFF0Ec\uFF61d", "a.b.c.d"},
      {"\u2260", "xn--1ch"},
      // No hyphen checks, no length checks.
      {"ab--c.\u00DF", "ab--c.xn--zca"},
      {"-x.\u00DF", "-x.xn--zca"},
      {"x..\u00DF", "x..xn--zca"},
      {"x01234567890123456789012345678901234567890123456789012345678901\u2020",
       "xn--x01234567890123456789012345678901234567890123456789012345678901-6963b"},
      // Normalization happens before the labels are checked.
      {"\u1100\u1161\u11A8.kr", "xn--p39a.kr"},
      {"A\u0308\u0323.de", "xn--ssa342l.de"},
      // The empty result and forbidden code points fail domain to ASCII.
      {"\u00AD", nullptr},
      {"a\u00AD<b", nullptr},
  });
}

TEST(DomainToAscii, PunycodeLabels) {
  check({
      {"xn--zca.\u00DF", "xn--zca.xn--zca"},
      {"xn--ls8h.\u00DF", "xn--ls8h.xn--zca"},
      {"\U0001F4A9.la", "xn--ls8h.la"},
      {"XN--ZCA.\u00DF", "xn--zca.xn--zca"},
      {"xn--a.\u00DF", nullptr},             // not Punycode
      {"xn--.\u00DF", nullptr},              // decodes to nothing
      {"xn--abc-.\u00DF", nullptr},          // decodes to ASCII only
      {"xn--te\u0161la", nullptr},           // not ASCII
      {"xn--a-ecp.\u00DF", nullptr},         // decodes to a non-NFC label
      {"xn--xn--zca-.\u00DF", nullptr},      // decodes to a label starting with "xn--"
      {"xn--zn7c.\u00DF", nullptr},          // decodes to U+FFFD
      {"xn--q1sz.\u00DF", nullptr},          // decodes beyond U+10FFFF
      {"xn--99999999999a.\u00DF", nullptr},  // overflows
  });
  // ASCII domains are only lower-cased: the fast path leaves "xn--" labels as they are.
  check({
      {"EXAMPLE.com", "example.com"},
      {"XN--A.com", "xn--a.com"},
      {"xn--1ug.example", "xn--1ug.example"},
      {"a.b.c.xn--pokxncvks", "a.b.c.xn--pokxncvks"},
  });
}

TEST(DomainToAscii, ThroughTheUrlParser) {
  const auto url = vemlo::url::Url::parse("https://\u1E9E.com/%E1%BA%9E");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://xn--zca.com/%E1%BA%9E");
  const auto escaped = vemlo::url::Url::parse("https://%E2%84%B2.com/");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(escaped->hostname(), "xn--73g.com");
  EXPECT_FALSE(vemlo::url::Url::parse("https://a\u200Cb/").has_value());
}

TEST(Punycode, Rfc3492Samples) {
  using vemlo::url::punycode::decode;
  using vemlo::url::punycode::encode;
  const std::vector<std::pair<std::u32string, std::string>> samples = {
      // 7.1 (A) Arabic (Egyptian), (L) 3<nen>B<gumi><kinpachi><sensei>, (S) -> $1.00 <-
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
      {U"-> $1.00 <-", "-> $1.00 <--"},
      {U"\u00DF", "zca"},
      {U"", ""},
  };
  for (const auto& [text, code] : samples) {
    EXPECT_EQ(encode(text), code) << code;
    EXPECT_EQ(decode(code), text) << code;
  }
  EXPECT_EQ(decode("3B-WW4C5E180E575A65LSY2B"), samples[1].first);  // digits in either case
  EXPECT_FALSE(decode("-abc").has_value());                         // a delimiter is no digit
  EXPECT_FALSE(decode("a\xC3\xA9-b").has_value());                  // basic code points are ASCII
  EXPECT_FALSE(decode("zz").has_value());                           // ends inside a number
  EXPECT_FALSE(decode("99999999999a").has_value());                 // overflow
  EXPECT_FALSE(decode("q1sz").has_value());                         // beyond U+10FFFF
  // Overflow on encoding: 2000 basic code points raise the step for U+10FFFF past 2^31 - 1.
  EXPECT_FALSE(encode(std::u32string(2000, U'a') + U'\U0010FFFF').has_value());
  EXPECT_TRUE(encode(std::u32string(1000, U'a') + U'\U0010FFFF').has_value());
}

// Labels have no length limit here, so decoding and encoding must not be
// quadratic: a 200,000-character label of distinct ideographs round-trips
// (in seconds; a quadratic coder takes hours).
TEST(Punycode, LongLabelsRoundTrip) {
  std::u32string text;
  for (char32_t c = 0x20000; c < 0x20000 + 200000; ++c) text.push_back(c);
  std::u32string shuffled;
  for (std::size_t i = 0; i < text.size(); ++i) shuffled.push_back(text[(i * 7919) % text.size()]);
  const auto code = vemlo::url::punycode::encode(shuffled);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(vemlo::url::punycode::decode(*code), shuffled);
}

TEST(UnicodeTables, Version) { EXPECT_STREQ(vemlo::url::unicode::kVersion, "17.0.0"); }

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) normalization_test_path = argv[1];
  return RUN_ALL_TESTS();
}
