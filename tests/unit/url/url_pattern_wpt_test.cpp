// Runs the web-platform-tests URL Pattern data (urlpatterntestdata.json
// format) through vemlo::url::UrlPattern, checking the same things as the
// WPT harness: construction errors, the normalized component patterns,
// test(), and exec() with its inputs and groups.
// Usage: url_pattern_wpt_test [gtest flags] [data.json]

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "test_data.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace vemlo::url {
namespace {

using nlohmann::json;

// Each data entry is turned into a pattern by construct, and check_case compares it with what the
// entry states or, where the entry is silent, with defaults worked out from the pattern arguments
// and base URL. Mismatches come back as a list of strings, so one entry can report several at
// once, and the TEST at the end turns a non-empty list into a single failure. Entries whose
// argument shapes have no overload are set aside before that. The table here drives the
// per-component loops, and three lookup helpers map its names to a field or getter.
constexpr std::array<const char*, 8> kComponents = {"protocol", "username", "password", "hostname",
                                                    "port",     "pathname", "search",   "hash"};

// Argument combinations that JavaScript rejects with a TypeError at run
// time and that this API rejects at compile time (there is no overload taking
// a dictionary plus a base URL string), so they cannot be run here.
std::optional<std::string> not_expressible(const json& entry) {
  const json& args = entry.at("pattern");
  // A second argument that is itself an object is an options dictionary, which create() does
  // accept, so only a string is ruled out here.
  if (args.size() >= 2 && args[0].is_object() && args[1].is_string())
    return "UrlPattern::create(init, base URL) does not exist";
  const json inputs = entry.value("inputs", json::array());
  if (inputs.size() >= 2 && inputs[0].is_object()) return "UrlPattern::test/exec(init, base URL) do not exist";
  return std::nullopt;
}

// A missing key, a value that is not a string and an obj that is not an object all give nullopt.
// An empty string is kept as a value, so callers can tell "absent" from "given as empty".
std::optional<std::string> member(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key) || !obj.at(key).is_string()) return std::nullopt;
  return obj.at(key).get<std::string>();
}

// Keys that are absent stay unset instead of becoming empty strings, which the input comparison in
// check_case depends on. The base is spelled baseURL in the data and base_url in the struct.
UrlPatternInit init_from(const json& obj) {
  UrlPatternInit init;
  init.protocol = member(obj, "protocol");
  init.username = member(obj, "username");
  init.password = member(obj, "password");
  init.hostname = member(obj, "hostname");
  init.port = member(obj, "port");
  init.pathname = member(obj, "pathname");
  init.search = member(obj, "search");
  init.hash = member(obj, "hash");
  init.base_url = member(obj, "baseURL");
  return init;
}

// The name must come from kComponents: anything unknown falls through to the last return and reads
// as the hash. The two lookups below work the same way.
std::optional<std::string> init_component(const UrlPatternInit& init, std::string_view name) {
  if (name == "protocol") return init.protocol;
  if (name == "username") return init.username;
  if (name == "password") return init.password;
  if (name == "hostname") return init.hostname;
  if (name == "port") return init.port;
  if (name == "pathname") return init.pathname;
  if (name == "search") return init.search;
  return init.hash;
}

// Returns a reference obtained from the pattern's getter, so the pattern has to outlive its use.
const std::string& pattern_component(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r, std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// new URLPattern(...args) as JavaScript resolves the overloads.
std::expected<UrlPattern, Error> construct(const json& args) {
  const auto options_from = [](const json& v) -> std::optional<UrlPatternOptions> {
    if (!v.is_object()) return std::nullopt;  // a string is not a dictionary
    UrlPatternOptions o;
    o.ignore_case = v.value("ignoreCase", false);
    return o;
  };
  // No arguments at all behaves like an empty dictionary.
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  const json& input = args[0];
  if (input.is_object()) {
    UrlPatternOptions options;
    if (args.size() > 1) {
      const auto o = options_from(args[1]);
      // This error takes the same route as one from create(), so an entry that expects "error"
      // passes on it.
      if (!o) return std::unexpected(Error{"options must be a dictionary"});
      options = *o;
    }
    return UrlPattern::create(init_from(input), options);
  }
  const std::string pattern = input.get<std::string>();
  if (args.size() == 1) return UrlPattern::create(pattern);
  // With exactly two arguments an object in second place is the options dictionary, and
  // options_from cannot give nullopt for it. With three arguments the second place is always the
  // base, so an object there falls through and becomes "[object Object]", the text JavaScript
  // makes of a plain object converted to a string.
  if (args.size() == 2 && args[1].is_object()) return UrlPattern::create(pattern, std::nullopt, *options_from(args[1]));
  // Three arguments, or a string second argument: (input, baseURL, options).
  const std::string base = args[1].is_string() ? args[1].get<std::string>() : "[object Object]";
  UrlPatternOptions options;
  if (args.size() > 2) {
    const auto o = options_from(args[2]);
    if (!o) return std::unexpected(Error{"options must be a dictionary"});
    options = *o;
  }
  return UrlPattern::create(pattern, base, options);
}

// Checks one case; returns the list of mismatches (empty when it passes).
std::vector<std::string> check_case(const json& entry) {
  std::vector<std::string> problems;
  const json& args = entry.at("pattern");
  auto pattern = construct(args);
  // Without expected_obj an empty object stands in, so no component has a stated value and each
  // expectation is derived further down.
  const json expected_obj = entry.value("expected_obj", json::object());
  // The string "error" is told apart from the usual object form first. When construction fails as
  // wanted, the list is returned empty, which counts as a pass.
  if (expected_obj.is_string() && expected_obj == "error") {
    if (pattern) problems.push_back("expected a construction error");
    return problems;
  }
  if (!pattern) {
    problems.push_back("construction failed: " + pattern.error().description);
    return problems;
  }
  std::vector<std::string> exactly_empty;
  if (entry.contains("exactly_empty_components"))
    exactly_empty = entry.at("exactly_empty_components").get<std::vector<std::string>>();
  const auto is_exactly_empty = [&](const std::string& c) {
    return std::find(exactly_empty.begin(), exactly_empty.end(), c) != exactly_empty.end();
  };

  // The expected component patterns, derived as the WPT harness does.
  std::optional<Url> base_url;
  // The base comes from the dictionary's baseURL or from a string second argument. If it does not
  // parse, base_url stays empty and the derivation below goes on as if there were none.
  if (!args.empty() && args[0].is_object() && member(args[0], "baseURL")) {
    auto b = Url::parse(*member(args[0], "baseURL"));
    if (b) base_url = *b;
  } else if (args.size() > 1 && args[1].is_string()) {
    auto b = Url::parse(args[1].get<std::string>());
    if (b) base_url = *b;
  }
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  for (const std::string component : kComponents) {
    std::string expected;
    // The order of these branches matters: a value stated in expected_obj wins, then the
    // exactly-empty list, then a non-empty value from the dictionary, then the cut-off by an
    // earlier component, then the base URL, and finally the wildcard.
    if (auto e = member(expected_obj, component.c_str())) {
      expected = *e;
    } else if (is_exactly_empty(component)) {
      expected = "";
    } else if (!args.empty() && args[0].is_object() && member(args[0], component.c_str()) &&
               !member(args[0], component.c_str())->empty()) {
      expected = *member(args[0], component.c_str());
    } else if (!args.empty() && args[0].is_object() &&
               std::any_of(kEarlier.at(component).begin(), kEarlier.at(component).end(),
                           [&](const std::string& c) { return args[0].contains(c); })) {
      expected = "*";
    } else if (base_url && component != "username" && component != "password") {
      if (component == "protocol")
        expected = base_url->protocol();
      else if (component == "hostname")
        expected = base_url->hostname();
      else if (component == "port")
        expected = base_url->port();
      else if (component == "pathname")
        expected = base_url->pathname();
      else if (component == "search")
        expected = base_url->search();
      else
        expected = base_url->hash();
      // The URL getters include the delimiters and pattern components do not: "https:" becomes
      // "https", "?q" becomes "q" and "#top" becomes "top".
      if (component == "protocol") expected.pop_back();
      if ((component == "search" || component == "hash") && !expected.empty()) expected.erase(0, 1);
    } else {
      expected = "*";
    }
    const std::string& got = pattern_component(*pattern, component);
    if (got != expected)
      problems.push_back("pattern " + component + " expected " + test::quoted(expected) + " got " + test::quoted(got));
  }

  // Entries without expected_match test construction and component patterns alone. A null
  // expected_match is different: the key is present, and it means that the inputs must not match.
  if (!entry.contains("expected_match")) return problems;
  const json& expected_match = entry.at("expected_match");
  const json inputs = entry.value("inputs", json::array());
  UrlPattern::ExecResult executed;
  UrlPatternMatch tested = UrlPatternMatch::undecided;
  if (inputs.empty()) {
    // No inputs means matching against an empty dictionary, which exec() is then expected to
    // report as one input.
    tested = pattern->test(UrlPatternInit{});
    executed = pattern->exec(UrlPatternInit{});
  } else if (inputs[0].is_object()) {
    tested = pattern->test(init_from(inputs[0]));
    executed = pattern->exec(init_from(inputs[0]));
  } else {
    // test() takes the optional base directly, whereas exec() is called with or without a base
    // argument, so both calls see the same input.
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    const std::string url = inputs[0].get<std::string>();
    tested = pattern->test(url, base);
    executed = base ? pattern->exec(url, *base) : pattern->exec(url);
  }
  // The outer layer of the result tells whether matching reached an answer, the inner optional
  // whether it matched. An error is therefore reported as undecided and not as a failed match.
  if (!executed) {
    problems.push_back("exec() undecided: " + executed.error().description);
    return problems;
  }
  const std::optional<UrlPatternResult>& result = *executed;
  const bool should_match = expected_match.is_object();
  // A wrong answer from test() is recorded without returning, so exec() is still checked on its
  // own. An undecided answer is a mismatch whichever way the case should go.
  if (tested != (should_match ? UrlPatternMatch::yes : UrlPatternMatch::no))
    problems.push_back(std::string("test() returned ") + (tested == UrlPatternMatch::yes  ? "yes"
                                                          : tested == UrlPatternMatch::no ? "no"
                                                                                          : "undecided"));
  if (result.has_value() != should_match) {
    problems.push_back(std::string("exec() ") + (result ? "matched" : "did not match"));
    return problems;
  }
  // Here both sides agree that nothing matched, so there are no inputs or groups to compare.
  if (!result) return problems;

  // Unless the entry lists them separately, exec() should hand back the inputs it was given.
  const json expected_inputs = expected_match.contains("inputs") ? expected_match.at("inputs") : inputs;
  const std::size_t given_inputs = inputs.empty() ? 1 : inputs.size();
  // An empty list counts as one input on both sides: with inputs [] and expected inputs [{}], the
  // two counts are 1 and so must be the result's. Since the size then is at least
  // expected_inputs.size(), the loop below can index the result with i.
  if (result->inputs.size() != std::max<std::size_t>(expected_inputs.size(), 1) ||
      result->inputs.size() != given_inputs) {
    problems.push_back("exec() inputs count " + std::to_string(result->inputs.size()));
  } else {
    for (std::size_t i = 0; i < expected_inputs.size(); ++i) {
      const json& want = expected_inputs[i];
      const auto& have = result->inputs[i];
      if (want.is_string()) {
        const auto* s = std::get_if<std::string>(&have);
        if (s == nullptr || *s != want.get<std::string>())
          problems.push_back("exec() inputs[" + std::to_string(i) + "] differs");
        continue;
      }
      // get_if gives a null pointer when the variant holds a string, which is reported instead of
      // being dereferenced.
      const auto* init = std::get_if<UrlPatternInit>(&have);
      if (init == nullptr) {
        problems.push_back("exec() inputs[" + std::to_string(i) + "] is not a dictionary");
        continue;
      }
      // Optionals are compared, so an unset component and an empty one differ. The base URL is not
      // in kComponents and is left out of this comparison.
      for (const std::string component : kComponents)
        if (init_component(*init, component) != member(want, component.c_str()))
          problems.push_back("exec() inputs[" + std::to_string(i) + "]." + component + " differs");
    }
  }

  for (const std::string component : kComponents) {
    json want;
    if (expected_match.contains(component)) {
      want = expected_match.at(component);
    } else {
      // A component the entry omits is expected to have matched the empty string. Its default
      // pattern "*" captures that as group "0" with value "", but an exactly empty pattern has no
      // wildcard and so no groups.
      want = {{"input", ""}, {"groups", json::object()}};
      if (!is_exactly_empty(component)) want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& have = result_component(*result, component);
    if (have.input != want.at("input").get<std::string>())
      problems.push_back(component + ".input expected " + test::quoted(want.at("input")) + " got " +
                         test::quoted(have.input));
    std::map<std::string, std::optional<std::string>> want_groups;
    // Null in the data stands for a group that took no part in the match, kept as nullopt so that
    // it differs from a group that captured "".
    for (const auto& [k, v] : want.at("groups").items())
      want_groups[k] = v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
    // Copying into a map sorts by name, so the order in which the result holds its groups does not
    // affect the comparison.
    const std::map<std::string, std::optional<std::string>> have_groups(have.groups.begin(), have.groups.end());
    if (want_groups != have_groups) {
      json h = json::object();
      for (const auto& [k, v] : have_groups) h[k] = v ? json(*v) : json(nullptr);
      problems.push_back(component + ".groups expected " + test::quoted(want.at("groups")) + " got " + test::quoted(h));
    }
  }
  return problems;
}

TEST(UrlPatternWpt, EveryExpressibleCaseMatchesTheStandard) {
  const auto data = test::load_json(test::data_path());
  // The ASSERT leaves the test when loading fails, so the dereference in the loop is reached with
  // data present.
  ASSERT_TRUE(data.has_value()) << "cannot read " << test::data_path();
  int total = 0;
  int passed = 0;
  int skipped = 0;
  for (const json& entry : *data) {
    // Elements that are not objects, such as comment strings between the cases, are not counted.
    if (!entry.is_object()) continue;
    ++total;
    if (const auto reason = not_expressible(entry)) {
      ++skipped;
      std::printf("not expressible: pattern %s inputs %s: %s\n", test::quoted(entry.at("pattern")).c_str(),
                  test::quoted(entry.value("inputs", json::array())).c_str(), reason->c_str());
      continue;
    }
    const auto problems = check_case(entry);
    if (problems.empty()) {
      ++passed;
      continue;
    }
    std::string message = "pattern " + test::quoted(entry.at("pattern")) + " inputs " +
                          test::quoted(entry.value("inputs", json::array())) + ":";
    for (const auto& p : problems) message += "\n  " + p;
    // ADD_FAILURE does not stop the test, so the remaining entries still run and the summary
    // covers them.
    ADD_FAILURE() << message;
  }
  std::printf("urlpatterntestdata: %d passed, %d failed, %d skipped as not expressible through this API (%d cases)\n",
              passed, total - passed - skipped, skipped, total);
  // Keeps a file with no cases from passing unnoticed.
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace vemlo::url

int main(int argc, char** argv) { return vemlo::url::test::run_with_data_path(argc, argv, VEMLO_URL_PATTERN_TESTDATA); }
