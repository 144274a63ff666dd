// Runs the web-platform-tests URL parsing data (urltestdata.json format)
// through vemlo::url::Url. Usage: url_wpt_test [gtest flags] [data.json]

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_data.hpp"
#include "url/url.hpp"

namespace vemlo::url {
namespace {

using nlohmann::json;

// Counts cases and collects a message for each one that fails. A JSON array goes through
// run_cases, which hands each object to check_case; that parses the base and then the input, and
// returns nullopt for a pass or a description of the problem. One TEST feeds in the data file and
// turns the messages into failures, while the other feeds in a small inline array to check the
// counting itself.
struct Tally {
  int total = 0;
  int passed = 0;
  std::vector<std::string> problems;
};

// What the harness does with one case: the base, when there is one (a
// missing key and null both mean none), is parsed first, and a base that
// fails makes the whole construction throw, so the case must expect failure.
std::optional<std::string> check_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  // The default is a null value, which makes a missing key and an explicit null take the same
  // path.
  const json base_json = c.value("base", json());
  const std::string where = "input " + test::quoted(c.at("input")) + " base " + test::quoted(base_json);
  const bool expect_failure = c.value("failure", false);
  std::optional<Url> base;
  if (!base_json.is_null()) {
    auto parsed_base = Url::parse(base_json.get<std::string>());
    if (!parsed_base) {
      if (expect_failure) return std::nullopt;
      return where + ": the base does not parse, the case expects success";
    }
    base = std::move(*parsed_base);
  }
  // Url::parse takes the base by pointer, with null for none; it points into the local optional,
  // which lives until this function returns.
  const auto url = Url::parse(input, base ? &*base : nullptr);
  if (expect_failure) {
    if (url) return where + ": expected failure, got " + url->href();
    return std::nullopt;
  }
  if (!url) return where + ": unexpected failure (" + url.error().description + ")";
  // Taken after both failure checks, since the getters need a parsed URL.
  const std::array<std::pair<const char*, std::string>, 11> got{{
      {"href", url->href()},
      {"origin", url->origin()},
      {"protocol", url->protocol()},
      {"username", url->username()},
      {"password", url->password()},
      {"host", url->host()},
      {"hostname", url->hostname()},
      {"port", url->port()},
      {"pathname", url->pathname()},
      {"search", url->search()},
      {"hash", url->hash()},
  }};
  std::string mismatches;
  for (const auto& [key, value] : got) {
    // A case need not list every getter: a key that is absent or null is not checked.
    if (!c.contains(key) || c.at(key).is_null()) continue;
    const std::string expected = c.at(key).get<std::string>();
    // Differences are gathered over all the keys, so one message shows everything wrong with the
    // case.
    if (expected != value)
      mismatches += "\n  " + std::string(key) + " expected " + test::quoted(expected) + " got " + test::quoted(value);
  }
  if (mismatches.empty()) return std::nullopt;
  return where + ":" + mismatches;
}

// Each counted case adds either to passed or to problems, so the two together equal total.
// Messages keep the order of the data.
Tally run_cases(const json& data) {
  Tally tally;
  for (const json& c : data) {
    if (!c.is_object()) continue;  // comments
    ++tally.total;
    if (auto problem = check_case(c))
      tally.problems.push_back(std::move(*problem));
    else
      ++tally.passed;
  }
  return tally;
}

TEST(UrlWpt, EveryCaseMatchesTheStandard) {
  const auto data = test::load_json(test::data_path());
  ASSERT_TRUE(data.has_value()) << "cannot read " << test::data_path();
  const Tally tally = run_cases(*data);
  for (const auto& p : tally.problems) ADD_FAILURE() << p;
  std::printf("urltestdata: %d passed, %zu failed, 0 skipped (%d cases)\n", tally.passed, tally.problems.size(),
              tally.total);
  // Without this, a file holding nothing but comments would pass.
  EXPECT_GT(tally.total, 0);
}

// The base's forms the data file may use, each counted the way the harness
// counts it.
TEST(UrlWpt, BaseMayBeMissingNullOrUnparseable) {
  const json cases = json::parse(R"([
    "a comment",
    {"input": "https://example.org/a", "href": "https://example.org/a"},
    {"input": "https://example.org/b", "base": null, "href": "https://example.org/b"},
    {"input": "b", "failure": true},
    {"input": "https://example.org/c", "base": "not a url", "failure": true},
    {"input": "https://example.org/d", "base": "not a url", "href": "https://example.org/d"},
    {"input": "c", "base": "https://example.org/x/y", "href": "https://example.org/x/wrong"}
  ])");
  const Tally tally = run_cases(cases);
  EXPECT_EQ(tally.total, 6);
  EXPECT_EQ(tally.passed, 4);
  // An ASSERT, because the lines below index both messages.
  ASSERT_EQ(tally.problems.size(), 2U);
  EXPECT_NE(tally.problems[0].find("the base does not parse"), std::string::npos) << tally.problems[0];
  EXPECT_NE(tally.problems[1].find("href expected"), std::string::npos) << tally.problems[1];
}

}  // namespace
}  // namespace vemlo::url

int main(int argc, char** argv) { return vemlo::url::test::run_with_data_path(argc, argv, VEMLO_URL_TESTDATA); }
