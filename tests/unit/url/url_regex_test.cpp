// The ECMAScript ("v" flag) to PCRE2 translation, checked against results
// that V8 gives for the same regular expressions (tests/data/
// url-regex-cases.json, verified against node by regex_oracle.mjs).
// Usage: url_regex_test [gtest flags] [cases.json]

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "test_data.hpp"
#include "url/js_regex.hpp"
#include "url/regex.hpp"
#include "url/url_pattern.hpp"

namespace vemlo::url::detail {
namespace {

using nlohmann::json;

// Compiles as the URL pattern code does; the error text when it fails.
std::expected<Regex, std::string> compile(const std::string& source, bool ignore_case) {
  auto translated = translate_js_regex(source, ignore_case);
  if (!translated) return std::unexpected(translated.error());
  return Regex::compile(translated->pattern, ignore_case);
}

bool matches(const Regex& r, std::string_view subject) {
  const auto m = r.exec(subject);
  return m.has_value() && m->has_value();
}

TEST(JsRegex, AgreesWithEcmascriptOnEveryCase) {
  const auto cases = test::load_json(test::data_path());
  ASSERT_TRUE(cases.has_value()) << "cannot read " << test::data_path();
  int passed = 0;
  for (const json& c : *cases) {
    const std::string source = c.at("source").get<std::string>();
    const std::string flags = c.at("flags").get<std::string>();
    const std::string subject = c.at("subject").get<std::string>();
    const json& expect = c.at("expect");
    const std::string where = "/" + source + "/" + flags + " on " + test::quoted(subject);
    const auto regex = compile(source, flags.find('i') != std::string::npos);
    if (c.contains("unsupported") || expect.contains("error")) {
      // Unsupported constructs must be refused when the pattern is created,
      // never matched differently.
      if (regex)
        ADD_FAILURE() << where << ": expected a compile error";
      else
        ++passed;
      continue;
    }
    if (!regex) {
      ADD_FAILURE() << where << ": does not compile: " << regex.error();
      continue;
    }
    const auto matched = regex->exec(subject);
    if (!matched) {
      ADD_FAILURE() << where << ": undecided: " << matched.error();
      continue;
    }
    const auto& captures = *matched;
    const json& want = expect.at("match");
    if (want.is_null() || !captures) {
      if (want.is_null() != !captures)
        ADD_FAILURE() << where << ": expected " << test::quoted(want) << ", got "
                      << (captures ? "a match" : "no match");
      else
        ++passed;
      continue;
    }
    // Where PCRE2 keeps captures that ECMAScript clears, only the whole
    // match is compared (see the case's "captures_differ").
    const std::size_t compared = c.contains("captures_differ") ? 1 : want.size();
    json got = json::array();
    got.push_back((*captures)[0] ? json(*(*captures)[0]) : json(nullptr));
    for (std::size_t k = 1; k < compared; ++k) {
      const int number = regex->group_number(capture_group_name(static_cast<int>(k)));
      const auto index = static_cast<std::size_t>(number);
      got.push_back(number > 0 && index < captures->size() && (*captures)[index] ? json(*(*captures)[index])
                                                                                 : json(nullptr));
    }
    json want_compared = json::array();
    for (std::size_t k = 0; k < compared; ++k) want_compared.push_back(want[k]);
    if (got != want_compared)
      ADD_FAILURE() << where << ": expected " << test::quoted(want) << ", got " << test::quoted(got);
    else
      ++passed;
  }
  std::printf("regex cases: %d/%zu give the ECMAScript result\n", passed, cases->size());
}

// A repeated group that can match empty is guarded on each iteration (an
// empty iteration is rejected, as ECMAScript's RepeatMatcher does). The guard
// must cost the same on every iteration, whatever input is left: a cost that
// grows with the rest of the input makes a long query take minutes where it
// takes milliseconds here, and this test then runs into its time-out. A
// subject beyond what the match limits admit is simply no match.
TEST(JsRegex, EmptyIterationGuardDoesNotRescanTheRestOfTheInput) {
  for (const bool ignore_case : {false, true}) {
    const auto r = compile("^((?:a?)*)$", ignore_case);
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::string subject(40000, 'a');
    const auto matched = r->exec(subject);
    ASSERT_TRUE(matched.has_value() && matched->has_value());
    const auto& m = *matched;
    EXPECT_EQ((*m)[static_cast<std::size_t>(r->group_number(capture_group_name(1)))], subject);
    // Backtracking through every iteration, then failing.
    const auto back = compile("^((?:a?)*)c$", ignore_case);
    ASSERT_TRUE(back.has_value()) << back.error();
    const auto failed = back->exec(subject);
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_FALSE(failed->has_value());
    // Past the limits: an answer (the match, or an error), not a hang.
    const std::string huge(std::size_t{4} << 20, 'a');
    const auto h = r->exec(huge);
    if (h && *h) {
      EXPECT_EQ((**h)[0], huge);
    }
  }
  UrlPatternInit init;
  init.search = "((?:a?)*)";
  const auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.has_value());
  UrlPatternInit input;
  input.search = std::string(40000, 'a');
  EXPECT_EQ(pattern->test(input), UrlPatternMatch::yes);
}

// An empty subject may come as a view without a pointer; it is still the
// empty string, which "^$" matches.
TEST(JsRegex, EmptyViewIsTheEmptyString) {
  const auto r = compile("^$", false);
  ASSERT_TRUE(r.has_value()) << r.error();
  for (const std::string_view empty : {std::string_view(), std::string_view("")}) {
    const auto m = r->exec(empty);
    EXPECT_TRUE(m.has_value() && m->has_value());
  }
}

// Nesting is bounded below PCRE2's own limit, so that the parser's recursion
// stays shallow and every pattern it accepts compiles, even where each level
// is a repeated group that can match empty (its guard adds a level).
TEST(JsRegex, DeepNestingIsRefusedBeforeItCanOverflow) {
  const auto nested = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  for (const auto& [open, close] : {std::pair<std::string, std::string>{"(", ")*"}, {"(?:", ")"}, {"(?=", ")"}}) {
    const auto fine = compile(nested(99, open, "a?", close), false);
    EXPECT_TRUE(fine.has_value()) << open << ": " << (fine ? "" : fine.error());
    const auto deep = translate_js_regex(nested(100, open, "a?", close), false);
    ASSERT_FALSE(deep.has_value()) << open;
    EXPECT_EQ(deep.error(), "pattern nested too deeply");
  }
  EXPECT_TRUE(compile(nested(99, "[", "a", "]"), false).has_value());
  EXPECT_FALSE(translate_js_regex(nested(100, "[", "a", "]"), false).has_value());
  // Far deeper than any stack would take, had each level recursed unchecked.
  EXPECT_FALSE(translate_js_regex(std::string(1'000'000, '('), false).has_value());
  EXPECT_FALSE(translate_js_regex(std::string(1'000'000, '['), false).has_value());
}

// Modifiers (ECMAScript 2025) postdate the V8 in node 20, so they are
// checked here by hand.
TEST(JsRegex, ModifierGroupsScopeTheirFlags) {
  const auto r = compile("(?i:a)b", false);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(matches(*r, "Ab"));
  EXPECT_FALSE(matches(*r, "AB"));
  const auto s = compile("^(?s:.)(?m:$)", false);
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_TRUE(matches(*s, "\n\n"));
  EXPECT_FALSE(compile("(?ii:a)", false).has_value());
  EXPECT_FALSE(compile("(?-:a)", false).has_value());
  EXPECT_FALSE(compile("(?x:a)", false).has_value());
}

}  // namespace
}  // namespace vemlo::url::detail

int main(int argc, char** argv) { return vemlo::url::test::run_with_data_path(argc, argv, VEMLO_URL_REGEX_CASES); }
