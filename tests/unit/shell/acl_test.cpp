// The access check: glob and address-pattern rules, the matcher's semantics on
// small hand-made tables, and the rules the program ships, as a table of callers.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "program/access_rules.hpp"
#include "shell/acl.hpp"
#include "support.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::bridge_test {
namespace {

using shell::AccessRule;
using shell::AccessRules;
using shell::Caller;
using shell::RuleSource;

// The pattern must cover the whole text, not just its beginning, which is why "main" fits neither
// "main2" nor "mai".
TEST(Glob, MatchesShellStyleCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any label", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"m*n", "mn", true},
      {"m*x", "main", false},
      {"*a*b", "xaybzb", true},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "abxbx", false},
      {"?", "", false},
      {"?ain", "main", true},
      {"????", "main", true},
      {"???", "main", false},
      {"?", "\u00e9", true},
      {"??", "\u00e9", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?", "?", true},
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"win-[0-9]", "win-7", true},
      {"win-[0-9]", "win-x", false},
      {"*.main", "a.b.main", true},
      {"[\u00e0-\u00ff]", "\u00e9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << "'" << c.pattern << "' vs '" << c.text << "'";
  }
  // Bytes that are not UTF-8 match only themselves.
  EXPECT_TRUE(shell::glob_match("a\xff", "a\xff"));
  // The two stray bytes must not be folded into one replacement character, which would make them
  // equal.
  EXPECT_FALSE(shell::glob_match("a\xfe", "a\xff"));
  // The explicit length keeps the NUL and the 'x' in the text. A matcher that stopped at the NUL
  // would see just "main" and admit it.
  EXPECT_FALSE(shell::glob_match("main", std::string_view("main\0x", 6)));
}

// Overlong forms, surrogates, values above U+10FFFF and cut sequences are
// stray bytes: each byte is one character that equals only itself, never the
// code point a loose decoder would read from it.
TEST(Glob, IllFormedSequencesAreStrayBytes) {
  // string_view and not const char*, so that a pattern can hold a NUL: "\0"sv has length 1.
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"A", "\xC1\x81", false},             // overlong A
      {"\0"sv, "\xE0\x80\x80", false},      // overlong NUL
      {"\x80", "\xF4\x90\x82\x80", false},  // U+110080 is not the stray byte 80
      {"\xF4\x90\x82\x80", "\xF4\x90\x82\x80", true},
      {"\xC1\x81", "\xC1\x81", true},
      {"\xED\xA0\x80", "\xED\xA0\x80", true},  // a surrogate, as bytes
      {"\xED\xA0\x80", "\xED\xA0\x81", false},
      {"[\xED\x9F\xBF-\xEE\x80\x80]", "\xED\xA0\x80", false},  // not inside U+D7FF..U+E000
      {"?", "\xF4\x90\x82\x80", false},
      {"????", "\xF4\x90\x82\x80", true},
      {"a*", "a\xE2\x82", true},
      {"a?", "a\xE2\x82", false},
      {"a\xE2\x82\xAC", "a\xE2\x82", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << "'" << c.pattern << "' vs '" << c.text << "'";
  }
}

// Tests the completed components first, then what the compiled patterns match, and last the
// sources that are refused.
TEST(AddressPattern, CompletesWhatTheSourceLeavesOut) {
  struct Case {
    const char* source;
    const char* protocol;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  // An omitted port becomes "", the scheme's default port, and not "*"; any port has to be asked
  // for with ":*". An omitted path, query or fragment does become "*", and so do a lone "/" and an
  // empty "?" or "#". The colons of the IPv6 host come out escaped, because a bare colon starts a
  // named group in URL pattern syntax.
  const Case cases[] = {
      {"https://app.example.org", "https", "app.example.org", "", "*", "*", "*"},
      {"https://app.example.org/", "https", "app.example.org", "", "*", "*", "*"},
      {"https://*.example.org", "https", "*.example.org", "", "*", "*", "*"},
      {"https://app.example.org:8443", "https", "app.example.org", "8443", "*", "*", "*"},
      {"https://app.example.org:*/", "https", "app.example.org", "*", "*", "*", "*"},
      {"https://app.example.org/app/*?#", "https", "app.example.org", "", "/app/*", "*", "*"},
      {"https://app.example.org/a?x=1#top", "https", "app.example.org", "", "/a", "x=1", "top"},
      {"https://app.example.org#h", "https", "app.example.org", "", "*", "*", "h"},
      {"https://[::1]:8080/p", "https", "[\\:\\:1]", "8080", "/p", "*", "*"},
      {"http{s}?://x.test", "http{s}?", "x.test", "", "*", "*", "*"},
  };
  for (const auto& c : cases) {
    auto init = shell::complete_address_pattern(c.source);
    ASSERT_TRUE(init) << c.source << ": " << init.error().message;
    EXPECT_EQ(init->protocol, c.protocol) << c.source;
    EXPECT_EQ(init->hostname, c.hostname) << c.source;
    EXPECT_EQ(init->port, c.port) << c.source;
    EXPECT_EQ(init->pathname, c.pathname) << c.source;
    EXPECT_EQ(init->search, c.search) << c.source;
    EXPECT_EQ(init->hash, c.hash) << c.source;
    // A source cannot set these two, as the refused list below shows, so a user name or password
    // in the address has no influence on the match.
    EXPECT_EQ(init->username, "*") << c.source;
    EXPECT_EQ(init->password, "*") << c.source;
    // The components must stand alone, with nothing taken over from a base address.
    EXPECT_FALSE(init->base_url) << c.source;

    // And the compiled pattern carries the same components.
    auto pattern = shell::compile_address_pattern(c.source);
    ASSERT_TRUE(pattern) << c.source << ": " << pattern.error().message;
    EXPECT_EQ(pattern->port(), c.port) << c.source;
    EXPECT_EQ(pattern->pathname(), c.pathname) << c.source;
    EXPECT_EQ(pattern->username(), "*") << c.source;
  }
  // URL parsing drops :443 from an https address, so it fits the empty port while :444 does not.
  // "*.example.org" spans several labels but needs the dot, which leaves out example.org itself.
  // In "/?a=1" the lone slash means any path, so "/x?a=1" fits. [0::1] is normalised to [::1]
  // before the comparison.
  const std::tuple<const char*, const char*, bool> matches[] = {
      {"https://app.example.org", "https://app.example.org:443/x?y#z", true},
      {"https://app.example.org", "https://app.example.org:444/", false},
      {"https://app.example.org", "https://u:p@app.example.org/", true},
      {"https://*.example.org", "https://a.b.example.org/", true},
      {"https://*.example.org", "https://example.org/", false},
      {"https://app.example.org/app/*", "https://app.example.org/app/x", true},
      {"https://app.example.org/app/*", "https://app.example.org/other", false},
      {"https://app.example.org/?a=1", "https://app.example.org/x?a=1", true},
      {"https://app.example.org/?a=1", "https://app.example.org/x?a=2", false},
      {"https://[::1]:8080/p", "https://[0::1]:8080/p", true},
  };
  for (const auto& [source, address, match] : matches) {
    auto pattern = shell::compile_address_pattern(source);
    ASSERT_TRUE(pattern) << source;
    // Only a clear yes counts as a match; every other result is treated as no match.
    EXPECT_EQ(pattern->test(address) == url::UrlPatternMatch::yes, match) << source << " vs " << address;
  }

  // Anything outside the supported form is refused, never half-read.
  for (const char* source : {"app.example.org", "://app.example.org", "https://", "https:///path",
                             "https://user@app.example.org", "https://u:p@app.example.org",
                             "https://app.example.org:443x", "https://app.example.org:", "https://:name.example.org",
                             "https://app.example.org%2Fx", "https://[::1", "https://[::1]x", "https://(a|b).org"}) {
    // The refused sources lack a scheme or host, carry user information, have an empty or
    // non-numeric port, or hold something in the host that is not taken there: a named group, a
    // percent escape, an unclosed bracket, text after the bracket, or a regular expression group.
    EXPECT_FALSE(shell::complete_address_pattern(source)) << source;
  }
}

// Builds a table with a single command whose rules stand in the order a, b. A table that does not
// compile is thrown as an exception, which fails the calling test; ASSERT_* is not possible in a
// function that returns a value.
AccessRules two_rules_for(const std::string& command, RuleSource a, RuleSource b, shell::RuleSourceTable denied = {}) {
  auto rules = AccessRules::compile({{command, {std::move(a), std::move(b)}}}, denied);
  if (!rules) throw std::runtime_error(rules.error().message);
  return *rules;
}

// Without a table nothing is admitted. That covers a plausible local caller as well as an empty
// command from an empty caller.
TEST(AccessRules, DefaultRefusesEverything) {
  const AccessRules rules;
  EXPECT_FALSE(rules.allows("tts_speak", Caller{"main", "main", std::nullopt}));
  EXPECT_FALSE(rules.allows("", Caller{}));
  EXPECT_TRUE(rules.allowed().empty());
  EXPECT_TRUE(rules.denied().empty());
}

TEST(AccessRules, ContextAndLabelsMustBothFit) {
  // The values of a rule are its address pattern, window globs, web view globs and scope. A rule
  // without a pattern is for local callers, meaning those without an address.
  const auto rules = two_rules_for("cmd", RuleSource{std::nullopt, {"main"}, {}, std::nullopt},
                                   RuleSource{"https://x.test", {"win-*"}, {"panel"}, 7});
  const auto admitting = [&](Caller caller) { return rules.admitting("cmd", caller); };
  // Local rule: local callers in "main" only.
  EXPECT_EQ(admitting({"main", "any", std::nullopt}).size(), 1u);
  // "main" is admitted whatever the web view is called, since the window glob fits.
  EXPECT_TRUE(admitting({"main", "any", std::nullopt}).front()->is_local());
  EXPECT_TRUE(admitting({"win-1", "any", std::nullopt}).empty());
  // Remote rule: its window glob, or its web view glob alone.
  const auto remote = admitting({"win-2", "any", "https://x.test/page"});
  // Stops the test here if the list is empty, before front() is used on it.
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote.front()->remote->source, "https://x.test");
  EXPECT_EQ(remote.front()->scope, 7u);
  // The window "other" does not fit "win-*", but the web view label "panel" is enough.
  EXPECT_EQ(admitting({"other", "panel", "https://x.test/"}).size(), 1u);
  // Three near misses follow. A remote caller in "main" has the local rule's window but not its
  // context, y.test is the wrong host, and a local caller in "win-2" has the remote rule's window
  // but no address.
  EXPECT_TRUE(admitting({"main", "any", "https://x.test/"}).empty());
  EXPECT_TRUE(admitting({"win-2", "any", "https://y.test/"}).empty());
  EXPECT_TRUE(admitting({"win-2", "any", std::nullopt}).empty());
  // A command that is not in the table has no rules, so a caller that "cmd" would admit is
  // refused.
  EXPECT_FALSE(rules.allows("cmd2", {"main", "any", std::nullopt}));
}

TEST(AccessRules, DenyIsConsultedBeforeAllow) {
  const auto rules = two_rules_for("cmd", RuleSource{std::nullopt, {"*"}, {}, std::nullopt},
                                   RuleSource{"https://*.x.test", {"*"}, {}, std::nullopt},
                                   {{"cmd", {RuleSource{"https://bad.x.test", {"main"}, {}, std::nullopt}}}});
  EXPECT_TRUE(rules.allows("cmd", {"main", "", "https://good.x.test/"}));
  EXPECT_FALSE(rules.allows("cmd", {"main", "", "https://bad.x.test/"}));
  // The deny rule covers "main" only.
  EXPECT_TRUE(rules.allows("cmd", {"other", "", "https://bad.x.test/"}));
  // A deny rule with an address pattern leaves local callers alone, even in the window it names.
  EXPECT_TRUE(rules.allows("cmd", {"main", "", std::nullopt}));
}

TEST(AccessRules, CompileSharesPatternsAndReportsBadOnes) {
  auto rules = AccessRules::compile({{"a", {RuleSource{"https://x.test", {"main"}, {}, std::nullopt}}},
                                     {"b", {RuleSource{"https://x.test", {"main"}, {}, std::nullopt}}}},
                                    {});
  ASSERT_TRUE(rules) << rules.error().message;
  // Both commands name the same source, and their rules must end up with the same compiled
  // pattern.
  EXPECT_EQ(rules->allowed().at("a")[0].remote->pattern, rules->allowed().at("b")[0].remote->pattern);
  const AccessRules copy = *rules;
  // Compares addresses: a copy refers to the same table as the original, so copying does not
  // duplicate the rules.
  EXPECT_EQ(&copy.allowed(), &rules->allowed());

  // A single bad source makes the whole compile fail. The message must quote it, so that the
  // faulty rule can be found in a long table.
  auto bad = AccessRules::compile({{"a", {RuleSource{"https://user@x.test", {"main"}, {}, std::nullopt}}}}, {});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("https://user@x.test"), std::string::npos) << bad.error().message;
}

// ---- the shipped rules -----------------------------------------------------------

class ProgramRules : public ::testing::Test {
 protected:
  // Runs once for all tests of this fixture, so the shipped table is compiled a single time. The
  // tests share it and only read it.
  static void SetUpTestSuite() {
    auto made = program_access_rules();
    // When compiling fails, this returns before the assignment and rules stays null.
    ASSERT_TRUE(made) << made.error().message;
    rules = new AccessRules(std::move(*made));
  }
  static void TearDownTestSuite() {
    // The fixture owns the table. Setting the pointer to null afterwards leaves no dangling
    // pointer if the suite is run again.
    delete rules;
    rules = nullptr;
  }
  static inline AccessRules* rules = nullptr;
};

// No port and no path, so the pattern means the default https port and any page on the host.
std::string panel_pattern() { return "https://" + std::string(build::kPanelHost); }
// Covers every host below the product domain, at any depth, but not the domain itself.
std::string subdomain_pattern() { return "https://*." + std::string(build::kProductDomain); }

TEST_F(ProgramRules, TableHasEveryGrantedCommandWithThreeRules) {
  const Json expected = read_data("acl-table.json");
  std::set<std::string> want;
  for (const auto& name : expected["program"]) want.insert(name.get<std::string>());
  // Counts the names as listed, while the set drops repeated ones. With 52 built-in names and a
  // set of 58, the program's own list has to add 6 new ones. A name that appears twice makes the
  // set too small.
  std::size_t builtin = 0;
  for (const auto& [module, names] : expected["builtin"].items()) {
    for (const auto& name : names) want.insert(name.get<std::string>());
    builtin += names.size();
  }
  EXPECT_EQ(builtin, 52u);
  ASSERT_EQ(want.size(), 58u);

  std::set<std::string> got;
  for (const auto& [command, list] : rules->allowed()) {
    got.insert(command);
    // Must hold before the list is indexed below. The order is fixed too: local, panel host,
    // subdomains.
    ASSERT_EQ(list.size(), 3u) << command;
    EXPECT_TRUE(list[0].is_local()) << command;
    ASSERT_FALSE(list[1].is_local()) << command;
    ASSERT_FALSE(list[2].is_local()) << command;
    EXPECT_EQ(list[1].remote->source, panel_pattern()) << command;
    EXPECT_EQ(list[2].remote->source, subdomain_pattern()) << command;
    for (const auto& rule : list) {
      EXPECT_EQ(rule.windows, std::vector<std::string>{"main"}) << command;
      // A web view label that fits is enough by itself, so a glob here would admit callers from
      // windows other than "main".
      EXPECT_TRUE(rule.webviews.empty()) << command;
      EXPECT_FALSE(rule.scope) << command;
    }
  }
  // Comparing whole sets finds a granted command that is not expected as well as an expected one
  // that is missing.
  EXPECT_EQ(got, want);
  // With no deny rules, the three allow rules alone decide in the tests below.
  EXPECT_TRUE(rules->denied().empty());
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop: "a.b" becomes "a%2Eb" and the next search starts at 4. The searched text must not
// be empty, because that is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string fullwidth(std::string_view host) {
  std::string out;
  for (char c : host) {
    // The dots stay as they are, so that only the labels change their spelling.
    if (c == '.') {
      out += c;
      continue;
    }
    // U+FF01..U+FF5E mirror U+0021..U+007E.
    const auto code = static_cast<unsigned>(static_cast<unsigned char>(c)) + 0xFEE0u;
    // Writes the code point as three UTF-8 bytes. 'a' is 0x61, plus 0xFEE0 is 0xFF41, which gives
    // EF, BD and 81.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Fills the placeholders of the case table from the build's host and domain, so the table holds
// for whatever host is configured. Each name is searched with its closing brace, so
// "${panel_host}" does not hit "${panel_host_fullwidth}" and the order of the calls is free.
std::string with_settings(std::string url) {
  const std::string host(build::kPanelHost);
  std::string upper = host;
  // The detour through unsigned char is needed because toupper is undefined for negative values,
  // and char may be signed.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  url = replace_all(url, "${PANEL_HOST}", upper);
  // This and the next two lines write the same host in other ways: dots as %2E, dots as U+3002,
  // and letters in fullwidth form.
  url = replace_all(url, "${panel_host_pct_dot}", replace_all(host, ".", "%2E"));
  url = replace_all(url, "${panel_host_ideographic}", replace_all(host, ".", "\u3002"));
  url = replace_all(url, "${panel_host_fullwidth}", fullwidth(host));
  url = replace_all(url, "${panel_host}", host);
  return replace_all(url, "${product_domain}", std::string(build::kProductDomain));
}

TEST_F(ProgramRules, CallersAsTheCaseTableSays) {
  std::vector<std::string> all;
  for (const auto& [command, list] : rules->allowed()) all.push_back(command);
  const Json cases = read_data("acl-cases.json")["cases"];
  // An empty table would pass the loop without testing anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string name = c["name"];
    Caller caller{c["window"], c["webview"], std::nullopt};
    // A null address in the table leaves the caller local.
    if (!c["url"].is_null()) caller.url = with_settings(c["url"]);
    // A case names its commands one by one, or says "all" for every command in the shipped table.
    const auto commands = c["commands"] == "all" ? all : c["commands"].get<std::vector<std::string>>();
    // Wrong answers are counted rather than reported singly, so a broken case gives one message
    // and not one for each command.
    std::size_t wrong = 0;
    for (const auto& command : commands) {
      if (rules->allows(command, caller) != c["admitted"].get<bool>()) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << name << " (" << caller.url.value_or("local") << " in " << caller.window_label
                         << "): " << wrong << " of " << commands.size() << " commands "
                         << (c["admitted"].get<bool>() ? "refused" : "admitted");
  }
}

TEST_F(ProgramRules, AdmittingNamesTheRuleThatFits) {
  const auto local = rules->admitting("tts_speak", {"main", "main", std::nullopt});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_TRUE(local.front()->is_local());
  // The panel host may itself be a subdomain of the product domain; then both
  // remote rules fit, in table order.
  const std::string host(build::kPanelHost);
  // The dot in front matters. With the domain x.test, the host a.x.test counts as a subdomain but
  // ax.test does not.
  const bool under_domain = host.ends_with("." + std::string(build::kProductDomain));
  const auto panel = rules->admitting("tts_speak", {"main", "main", panel_pattern() + "/app"});
  ASSERT_EQ(panel.size(), under_domain ? 2u : 1u);
  // The panel rule stands before the subdomain rule in the table, so it comes first whether one or
  // both of them fit.
  EXPECT_EQ(panel.front()->remote->source, panel_pattern());
  const auto sub =
      rules->admitting("plugin:event|listen", {"main", "main", "https://x." + std::string(build::kProductDomain)});
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub.front()->remote->source, subdomain_pattern());
}

// Who called, beyond the document's own address: an opaque origin counts only
// in the window's top document, and the top document must be admitted too.
TEST_F(ProgramRules, FramesAndTopDocumentsAsWellAsAddresses) {
  const std::string panel = panel_pattern() + "/app/legislation";
  const std::string sub = "https://x." + std::string(build::kProductDomain) + "/p";
  const std::string foreign = "https://evil.test/";
  using Tops = std::vector<std::optional<std::string>>;
  // url is the address of the calling document and tops are those of the window's top documents.
  // An address that is not set stands for a local page, here the placeholder.
  struct Case {
    const char* name;
    std::optional<std::string> url;
    bool opaque;
    bool top;
    Tops tops;
    bool admitted;
  };
  // With several top documents each has to be admitted, and the foreign one spoils the case
  // whether it stands first or second. An empty list leaves only the document's own address to
  // judge. The two opaque rows differ in nothing but top, which alone turns admitted into refused.
  const Case cases[] = {
      {"top panel page", panel, false, true, {panel}, true},
      {"top panel page, opaque (CSP sandbox)", panel, true, true, {panel}, true},
      {"panel frame under the panel", panel, false, false, {panel}, true},
      {"sandboxed panel frame under the panel", panel, true, false, {panel}, false},
      {"panel frame under a foreign page", panel, false, false, {foreign}, false},
      {"subdomain frame under the panel", sub, false, false, {panel}, true},
      {"panel page while the window loads a foreign page", panel, false, true, {foreign, panel}, false},
      {"panel frame while the window leaves a foreign page", panel, false, false, {panel, foreign}, false},
      {"placeholder page on top", std::nullopt, false, true, {std::nullopt}, true},
      {"placeholder page framed by a foreign page", std::nullopt, false, false, {foreign}, false},
      {"panel frame in the placeholder page", panel, false, false, {std::nullopt}, true},
      {"judged alone (no top known)", panel, false, true, {}, true},
  };
  for (const auto& c : cases) {
    Caller caller{"main", "main", c.url};
    caller.opaque_origin = c.opaque;
    caller.top_document = c.top;
    caller.top_documents = c.tops;
    // The verdict must not depend on the command, as all of them have the same three rules.
    for (const char* command : {"tts_speak", "vemlo_update_install", "plugin:app|version"}) {
      EXPECT_EQ(rules->allows(command, caller), c.admitted) << c.name << ": " << command;
    }
  }
  // The window label still decides for every document.
  Caller other{"panel", "panel", panel};
  // The address and the top document are those of an admitted panel page, so the refusal can only
  // come from the window label, which is not "main".
  other.top_documents = {panel};
  EXPECT_FALSE(rules->allows("tts_speak", other));
}

}  // namespace
}  // namespace vemlo::bridge_test
