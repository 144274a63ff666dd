// The argument reader must agree with nlohmann's parser on every text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text/json_reader.hpp"

namespace {

using vemlo::shell::Json;
using vemlo::shell::read_json;

// Checks read_json and nearest_float, mostly by giving the same text to nlohmann's parser and to
// the reader. expect_same is the shared step: both must refuse the text, or both must accept it
// with equal values and equal dumps, the dump catching differences in number type or key order
// that equality may let pass. It is fed fixed texts, random documents, damaged copies of them and
// large objects. Where the reader goes its own way, on NUL bytes, depth and noted floats, the
// tests state the expected result themselves.
void expect_same(const std::string& text) {
  Json reference = Json::parse(text, nullptr, false);
  auto ours = read_json(text);
  if (reference.is_discarded()) {
    EXPECT_FALSE(ours) << "accepted: " << text;
  } else {
    ASSERT_TRUE(ours) << ours.error() << " for: " << text;
    EXPECT_EQ(*ours, reference) << text;
    EXPECT_EQ(ours->dump(), reference.dump()) << "same types and key order: " << text;
  }
}

TEST(JsonReader, AgreesOnHandPickedTexts) {
  const char* texts[] = {
      "{}",
      "[]",
      "null",
      "true",
      "false",
      "0",
      "-0",
      "1.5",
      "2.0",
      "-1",
      "1e3",
      "1E-2",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "1e400",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "--1",
      "1e",
      "0x10",
      R"({"text":"a","lang":null,"rate":1.25})",
      R"({"b":1,"a":2,"b":3})",
      R"(["\u00e9\ud83d\ude00\n\t\"\\\/"])",
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83dx")",
      R"("\u12")",
      R"("\x")",
      "\"a\x01\"",
      "\"\xc3\xa9\"",
      "\"\xff\"",
      "\"\xed\xa0\x80\"",
      " { \"k\" : [ 1 , 2 ] } ",
      "{\"k\":1,}",
      "[1,]",
      "[1 2]",
      "{\"k\" 1}",
      "{1:2}",
      "tru",
      "nul",
      "\"unterminated",
      "[",
      "{",
      "",
      "   ",
      "1 2",
      "{} x",
      "[[[]]]",
      "\"\"",
      "{\"\":\"\"}",
  };
  for (const char* text : texts) expect_same(text);
}

TEST(JsonReader, AgreesOnRandomDocuments) {
  // A fixed seed gives the same documents on every run, so a failure can be repeated.
  std::mt19937 rng(20261231);
  // Escapes, control characters and every UTF-8 length, as the text may hold them.
  const std::vector<std::string> alphabet = {"a",  "b",    "\"",   "\\", "/", "\b", "\f", "\n", "\r",
                                             "\t", "\x01", "\x1f", " ",  "é", "€",  "😀", "ج",  "\u200c"};
  auto random_string = [&] {
    std::string s;
    // Joins 0 to 11 whole pieces, not bytes, so the string is valid UTF-8 until the mutation
    // below.
    for (auto n = rng() % 12; n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  std::function<Json(int)> random_value = [&](int depth) -> Json {
    // Past depth 3 only the five scalar cases can be drawn, so arrays and objects stop nesting and
    // the recursion ends.
    switch (rng() % (depth > 3 ? 5 : 7)) {
      case 0:
        return nullptr;
      case 1:
        return rng() % 2 == 0;
      case 2:
        // rng() gives 0 to 4294967295, so this covers -2147483648 to 2147483647.
        return static_cast<std::int64_t>(rng()) - (1ll << 31);
      case 3:
        // Scales a 32-bit integer by a power of two from -40 to 39, which gives both fractions and
        // large doubles.
        return std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 80) - 40);
      case 4:
        return random_string();
      case 5: {
        Json a = Json::array();
        for (auto n = rng() % 4; n > 0; --n) a.push_back(random_value(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (auto n = rng() % 4; n > 0; --n) o[random_string()] = random_value(depth + 1);
        return o;
      }
    }
  };
  for (int i = 0; i < 2000; ++i) {
    // Every third text is indented and every second one escapes non-ASCII characters: i = 0 does
    // both, i = 1 neither, i = 2 only escapes and i = 3 only indents.
    std::string text = random_value(0).dump(i % 3 == 0 ? 1 : -1, ' ', i % 2 == 0);
    expect_same(text);
    // One random byte changed: both readers must still agree.
    if (!text.empty()) {
      std::string mutated = text;
      static constexpr std::string_view kBytes = "\"\\{}[],:0e-.u \x01\xc3";
      // The replacements are mostly JSON's own punctuation, plus a control character and \xc3,
      // which opens a two-byte UTF-8 character. The hit may also fall inside a multi-byte
      // character and break it.
      mutated[rng() % mutated.size()] = kBytes[rng() % kBytes.size()];
      expect_same(mutated);
    }
  }
}

// A repeated key keeps its first place and takes its last value, whatever
// lies between; the reference parser assigns the same way.
TEST(JsonReader, RepeatedKeysKeepTheirFirstPlaceAndLastValue) {
  const struct {
    const char* text;
    const char* read;
  } cases[] = {
      {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"a":{"x":1,"x":2},"b":0,"a":[{"y":1,"y":null}]})", R"({"a":[{"y":null}],"b":0})"},
      {R"({"":1,"z":2,"":3,"\u0061":4,"a":5})", R"({"":3,"z":2,"a":5})"},
      {R"({"a\u0000":1,"a":2,"a\u0000":3})", R"({"a\u0000":3,"a":2})"},
  };
  for (const auto& c : cases) {
    const auto ours = read_json(c.text);
    ASSERT_TRUE(ours) << ours.error() << " for: " << c.text;
    EXPECT_EQ(ours->dump(), c.read) << c.text;
    expect_same(c.text);
  }
}

// Large objects in shuffled order, a quarter of the keys repeated up to four
// times, against the reference parser.
TEST(JsonReader, LargeObjectsWithRepeatedKeysAgree) {
  std::mt19937 rng(7);
  for (const std::size_t keys : {std::size_t{40}, std::size_t{3000}}) {
    std::vector<std::string> members;
    for (std::size_t i = 0; i < keys; ++i) {
      // Drawing 40 keys from 30 names, or 3000 from 2250, makes repeats certain.
      const std::string key = "\"k" + std::to_string(rng() % (keys * 3 / 4)) + "\"";
      // The value carries the member's index, so a wrong winner among repeated keys shows up;
      // every third value is an array, so a repeat can also change the type.
      members.push_back(key + ":" + (i % 3 == 0 ? "[" + std::to_string(i) + "]" : std::to_string(i)));
    }
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i == 0 ? "" : ",") + members[i];
    text += "}";
    expect_same(text);
  }
}

// Where the double read does not settle a top-level number's nearest float,
// the reader notes the float of the text; the last member of a name decides,
// as it does for the value.
TEST(JsonReader, NotesNearestFloatsTheDoubleDoesNotSettle) {
  using vemlo::shell::NearestFloats;
  // 16777217 lies halfway between the floats 16777216 and 16777218. The extra 0.0000000000001 is
  // too small for a double to keep, so going through the double would tie and round to 16777216,
  // though the text is nearer 16777218. A plain 16777217.0 is a true tie and is not noted. The
  // integer -0 is noted because an integer has no sign on zero; -0.0 keeps its sign as a double.
  const struct {
    const char* text;
    NearestFloats noted;
  } cases[] = {
      {R"({"a":16777217.0000000000001,"b":1.5,"c":{"d":16777217.0000000000001},"e":-0,"f":0,"g":16777217.0})",
       {{"a", 16777218.0f}, {"e", -0.0f}}},
      {R"({"a":16777217.0000000000001,"a":1})", {}},
      {R"({"a":1,"a":-16777217.0000000000001})", {{"a", -16777218.0f}}},
      {R"({"a":7.0064923216240854e-46,"b":3.4028235677973366e38,"c":-0.0})",
       {{"a", std::numeric_limits<float>::denorm_min()}, {"b", std::numeric_limits<float>::max()}}},
      {R"([16777217.0000000000001])", {}},
      {R"(-0)", {}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, or the size check fails: the reader empties the map
    // it is given.
    NearestFloats noted{{"stale", 1.0f}};
    ASSERT_TRUE(read_json(c.text, &noted)) << c.text;
    ASSERT_EQ(noted.size(), c.noted.size()) << c.text;
    for (const auto& [key, value] : c.noted) {
      ASSERT_TRUE(noted.contains(key)) << c.text << ": " << key;
      // Compared by bits because 0.0f == -0.0f is true and would hide a lost sign.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(noted[key]), std::bit_cast<std::uint32_t>(value)) << c.text << ": " << key;
    }
  }
  NearestFloats noted{{"stale", 1.0f}};
  // The -0 would be noted in a complete object, but a text that fails leaves nothing behind,
  // neither that nor the stale entry.
  EXPECT_FALSE(read_json("{\"a\":-0,", &noted));
  EXPECT_TRUE(noted.empty());
}

// The float of a number's text, rounded once; magnitudes beyond every range
// are judged from the digits.
TEST(JsonReader, NearestFloatOfATextRoundsOnce) {
  const float inf = std::numeric_limits<float>::infinity();
  // The exponents with many digits fit no integer type. A zero stays zero under any exponent, and
  // a result too small for a float keeps its sign, so -1e-50 gives -0.0f.
  const struct {
    const char* text;
    float nearest;
  } cases[] = {
      {"1.5", 1.5f},
      {"-0", -0.0f},
      {"0", 0.0f},
      {"16777217", 16777216.0f},
      {"16777217.0000000000001", 16777218.0f},
      {"1e39", inf},
      {"-1e39", -inf},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"0.000e99999999999", 0.0f},
      {"100000000000000000000000000000000000000000", inf},
      {"0.0000000000000000000000000000000000000000000000001", 0.0f},
      {"1e-99999999999999999999", 0.0f},
      {"10e-1", 1.0f},
  };
  for (const auto& c : cases) {
    const auto got = vemlo::shell::nearest_float(std::string_view(c.text));
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(c.nearest))
        << c.text << " gave " << *got;
  }
  for (const char* bad : {"", "+1", "1x", "inf", "nan"})
    EXPECT_FALSE(vemlo::shell::nearest_float(std::string_view(bad))) << bad;
}

TEST(JsonReader, NulOutsideStringsIsRefused) {
  // nlohmann stops reading at a NUL byte and accepts what came before it.
  using namespace std::string_literals;
  // The s suffix keeps the NUL in the string; a plain literal turned into a string would end there
  // and the reader would see only "1".
  EXPECT_FALSE(read_json("1\0"s + "2"));
  EXPECT_FALSE(read_json("{}\0"s));
}

TEST(JsonReader, DeepNestingFailsInsteadOfOverflowingTheStack) {
  std::string deep(1'000'000, '[');
  EXPECT_FALSE(read_json(deep));
  // Exactly kMaxJsonDepth open brackets are still accepted, so the limit itself is allowed.
  std::string fine = std::string(vemlo::shell::kMaxJsonDepth, '[') + std::string(vemlo::shell::kMaxJsonDepth, ']');
  EXPECT_TRUE(read_json(fine));
}

TEST(JsonReader, LongStringsArriveWhole) {
  std::string data(4 << 20, 'A');
  // The newline is dumped as an escape, so the 4194304-character string cannot be taken over as
  // one unbroken run.
  data[12345] = '\n';
  Json args = {{"data", data}};
  auto parsed = read_json(args.dump());
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["data"].get<std::string>(), data);
}

}  // namespace
