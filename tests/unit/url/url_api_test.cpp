// The library's API as the shell uses it: panel addresses, the access rules'
// address patterns, and matching under load (long input, hostile patterns,
// several threads). Conformance in general is covered by the WPT data tests.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace vemlo::url {
namespace {

constexpr auto yes = UrlPatternMatch::yes;
constexpr auto no = UrlPatternMatch::no;
UrlPatternMatch answer(bool matched) { return matched ? yes : no; }

TEST(Url, PanelAddressesNormalizeOrFailWithADescription) {
  struct Case {
    const char* input;
    const char* href;  // nullptr: parsing fails
  };
  const Case cases[] = {
      {"https://app.vemlo.ir/app/legislation?standalone=1", "https://app.vemlo.ir/app/legislation?standalone=1"},
      {"http://127.0.0.1:8080/app", "http://127.0.0.1:8080/app"},
      {"HTTP://LocalHost:80/a/../b", "http://localhost/b"},
      {"  https://app.vemlo.ir\t/x y\n", "https://app.vemlo.ir/x%20y"},
      {"file:///usr/share/vemlo/index.html", "file:///usr/share/vemlo/index.html"},
      {"http", nullptr},
      {"httpx", nullptr},
      {"http://", nullptr},
      {"https://exa mple.com/", nullptr},
      {"http://[::1/", nullptr},
      {"http://host:99999/", nullptr},
      {"http://1.2.3.256/", nullptr},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    if (c.href == nullptr) {
      ASSERT_FALSE(url.has_value()) << c.input << " parsed as " << url->href();
      EXPECT_FALSE(url.error().description.empty()) << c.input;
    } else {
      ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().description;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

TEST(Url, IllFormedUtf8IsReadAsReplacementCharacters) {
  const auto url = Url::parse("https://x/\xC3(\xFF");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD(%EF%BF%BD");
}

TEST(Url, BaseGivenAsTextIsParsedFirst) {
  const auto url = Url::parse("../b?q", "https://h/a/c");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://h/b?q");
  const auto bad = Url::parse("b", "not a URL");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().description.find("base"), std::string::npos);
}

// The two address patterns of the access rules: the panel host exactly (no
// port means the default port; any path, query and fragment) and any
// subdomain of the product domain.
TEST(UrlPattern, AccessRuleHostsMatchExactly) {
  UrlPatternInit panel_init;
  panel_init.protocol = "https";
  panel_init.hostname = "app.vemlo.ir";
  panel_init.port = "";
  panel_init.pathname = "*";
  panel_init.search = "*";
  panel_init.hash = "*";
  const auto panel_from_init = UrlPattern::create(panel_init);
  const auto panel = UrlPattern::create("https://app.vemlo.ir/*");
  const auto any_sub = UrlPattern::create("https://*.vemlo.ir/*");
  ASSERT_TRUE(panel_from_init && panel && any_sub);
  EXPECT_EQ(panel->port(), "");
  EXPECT_EQ(any_sub->hostname(), "*.vemlo.ir");

  struct Case {
    const char* url;
    bool panel;
    bool any_sub;
  };
  const Case cases[] = {
      {"https://app.vemlo.ir/", true, true},
      {"https://app.vemlo.ir:443/app/legislation?standalone=1#top", true, true},
      {"https://APP.Vemlo.IR/x", true, true},
      {"https://app%2Evemlo.ir/", true, true},
      {"https://\xEF\xBD\x81\xEF\xBD\x90\xEF\xBD\x90.vemlo.ir/", true, true},  // fullwidth "app"
      {"https://user:pw@app.vemlo.ir/", true, true},
      {"https://app.vemlo.ir\\@evil.example/", true, true},  // "\" ends the host
      {"https://a.b.vemlo.ir/", false, true},
      {"https://vemlo.ir.app.vemlo.ir/", false, true},
      {"https://vemlo.ir/", false, false},
      {"https://app.vemlo.ir:8443/", false, false},
      {"http://app.vemlo.ir/", false, false},
      {"wss://app.vemlo.ir/", false, false},
      {"https://app.vemlo.ir./", false, false},
      {"https://evil-vemlo.ir/", false, false},
      {"https://evilvemlo.ir/", false, false},
      {"https://app.vemlo.ir.evil.example/", false, false},
      {"https://app.vemlo.irx/", false, false},
      {"https://app.vemlo.ir@evil.example/", false, false},
      {"https://evil.example/app.vemlo.ir", false, false},
      {"https://evil.example/?u=https://app.vemlo.ir/", false, false},
      {"https://evil.example#@app.vemlo.ir", false, false},
      {"https://[::1]/", false, false},
      {"null", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panel->test(c.url), answer(c.panel)) << c.url;
    EXPECT_EQ(panel_from_init->test(c.url), answer(c.panel)) << c.url;
    EXPECT_EQ(any_sub->test(c.url), answer(c.any_sub)) << c.url;
    const auto parsed = Url::parse(c.url);
    if (parsed) {
      EXPECT_EQ(any_sub->test(*parsed), answer(c.any_sub)) << c.url;
    }
  }
}

TEST(UrlPattern, ExecReportsGroupsByName) {
  const auto pattern = UrlPattern::create("https://:sub.vemlo.ir/:section/*");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_FALSE(pattern->has_regexp_groups());
  const auto matched = pattern->exec("https://app.vemlo.ir/laws/a/b?x#y");
  ASSERT_TRUE(matched.has_value() && matched->has_value());
  const auto& result = *matched;
  EXPECT_EQ(result->hostname.group("sub"), "app");
  EXPECT_EQ(result->pathname.group("section"), "laws");
  EXPECT_EQ(result->pathname.group("0"), "a/b");
  EXPECT_EQ(result->search.input, "x");
  ASSERT_EQ(result->inputs.size(), 1u);
  EXPECT_EQ(std::get<std::string>(result->inputs[0]), "https://app.vemlo.ir/laws/a/b?x#y");

  const auto with_regexp = UrlPattern::create("https://app.vemlo.ir/:id(\\d+)");
  ASSERT_TRUE(with_regexp.has_value());
  EXPECT_TRUE(with_regexp->has_regexp_groups());
  EXPECT_EQ(with_regexp->test("https://app.vemlo.ir/42"), yes);
  EXPECT_EQ(with_regexp->test("https://app.vemlo.ir/4x"), no);
}

TEST(UrlPattern, InvalidPatternsAreErrors) {
  const char* const patterns[] = {"https://app.vemlo.ir/(", "/relative",        "https://a/:x/:x",
                                  "https://a/(\\m)",        "https://a/((?R))", "https://bad host/"};
  for (const char* p : patterns) {
    const auto r = UrlPattern::create(p);
    EXPECT_FALSE(r.has_value()) << p;
    if (!r) {
      EXPECT_FALSE(r.error().description.empty()) << p;
    }
  }
  EXPECT_TRUE(UrlPattern::create("/relative", "https://app.vemlo.ir").has_value());
  EXPECT_FALSE(UrlPattern::create("/relative", "not a URL").has_value());
}

// std::regex recursed once per character and overflowed the stack on long
// input; PCRE2's JIT gives up after a few thousand characters on repeated
// groups. Neither may turn a long address into a non-match.
TEST(UrlPattern, LongInputsStillMatch) {
  std::string path;
  while (path.size() < 256 * 1024) path += "/segment";
  std::string host;
  for (int i = 0; i < 2000; ++i) host += "a.";
  host += "vemlo.ir";
  const std::string url = "https://" + host + path + "?" + std::string(64 * 1024, 'q');
  const auto any_path = UrlPattern::create("https://*.vemlo.ir/*");
  const auto segments = UrlPattern::create("https://*.vemlo.ir/:seg+");
  ASSERT_TRUE(any_path && segments);
  EXPECT_EQ(any_path->test(url), yes);
  const auto result = segments->exec(url);
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->pathname.group("seg")->size(), path.size() - 1);
  EXPECT_EQ(segments->test(url.substr(0, url.find('?')) + "//x"), no);
}

// Patterns with polynomial backtracking meet inputs that take ~n^5 (and
// ~n^30) steps to match: the bounded matcher gives up, instead of running
// for hours, and says the match is undecided rather than "no match" (the
// access check then refuses). A quick input still gets its answer.
TEST(UrlPattern, BacktrackingIsBoundedAndUndecidedMatchesAreErrors) {
  std::string wildcards = "/";
  for (int i = 0; i < 30; ++i) wildcards += "*a";
  const struct {
    std::string pathname;
    std::optional<std::string> quick;
    std::string hostile;
  } cases[] = {
      {"/(.*)(.*)(.*)(.*)(.*)Z(.*)", "/aZ", "/Z" + std::string(400, 'a')},
      {wildcards, std::nullopt, "/" + std::string(30, 'a')},
  };
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    const auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern.has_value()) << c.pathname;
    if (c.quick) {
      UrlPatternInit quick;
      quick.pathname = *c.quick;
      EXPECT_EQ(pattern->test(quick), yes) << c.pathname;
    }
    UrlPatternInit hostile;
    hostile.pathname = c.hostile;
    EXPECT_EQ(pattern->test(hostile), UrlPatternMatch::undecided) << c.pathname;
    const auto result = pattern->exec(hostile);
    ASSERT_FALSE(result.has_value()) << c.pathname;
    EXPECT_NE(result.error().description.find("more work than allowed"), std::string::npos)
        << result.error().description;
    EXPECT_LT(result.error().description.size(), 200u) << "the message does not quote the translated regex";
  }
}

// A pattern whose translation is beyond what PCRE2 compiles is refused with
// a reason, not with the whole translation (many times the pattern's size)
// quoted in it. Each group of it is also cheap to translate: a character
// class that excludes one character holds a million code points, walked as
// a handful of ranges.
TEST(UrlPattern, TooLargePatternsAreRefusedBriefly) {
  std::string pathname;
  for (int i = 0; pathname.size() < 20000; ++i) pathname += "/:p" + std::to_string(i);
  UrlPatternInit init;
  init.pathname = pathname;
  const auto pattern = UrlPattern::create(init);
  ASSERT_FALSE(pattern.has_value());
  EXPECT_NE(pattern.error().description.find("too large"), std::string::npos) << pattern.error().description;
  EXPECT_LT(pattern.error().description.size(), pathname.size());
}

TEST(UrlPattern, CopiesAreSharedSafelyAcrossThreads) {
  std::vector<UrlPattern> copies;
  {
    const auto original = UrlPattern::create("https://*.vemlo.ir/:section/*");
    ASSERT_TRUE(original.has_value());
    for (int i = 0; i < 8; ++i) copies.push_back(*original);
  }  // the original is gone; the copies keep the compiled patterns
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const UrlPattern& pattern : copies) {
    threads.emplace_back([&pattern, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        const bool inside = pattern.test("https://app.vemlo.ir/laws/" + std::to_string(i)) == yes;
        const bool outside = pattern.test("https://app.vemlo.ir.evil.example/laws/x") == no;
        const auto result = pattern.exec("https://x.vemlo.ir/s" + std::to_string(i) + "/y");
        if (!inside || !outside || !result || !*result ||
            (*result)->pathname.group("section") != "s" + std::to_string(i))
          wrong.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vemlo::url
