// Runs the web-platform-tests URL parsing data (urltestdata.json format)
// through vemlo::url::Url. Usage: url_wpt_test [gtest flags] [data.json]

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "test_data.hpp"
#include "url/url.hpp"

namespace vemlo::url {
namespace {

using nlohmann::json;

TEST(UrlWpt, EveryCaseMatchesTheStandard) {
  const auto data = test::load_json(test::data_path());
  ASSERT_TRUE(data.has_value()) << "cannot read " << test::data_path();
  int total = 0;
  int passed = 0;
  for (const json& c : *data) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const std::string input = c.at("input").get<std::string>();
    const json& base_json = c.at("base");
    std::expected<Url, Error> base = std::unexpected(Error{});
    const Url* base_ptr = nullptr;
    if (!base_json.is_null()) {
      base = Url::parse(base_json.get<std::string>());
      if (!base) {
        ADD_FAILURE() << "base does not parse: " << test::quoted(base_json);
        continue;
      }
      base_ptr = &*base;
    }
    const auto url = Url::parse(input, base_ptr);
    const std::string where = "input " + test::quoted(c.at("input")) + " base " + test::quoted(base_json);
    if (c.value("failure", false)) {
      if (url) {
        ADD_FAILURE() << where << ": expected failure, got " << url->href();
      } else {
        ++passed;
      }
      continue;
    }
    if (!url) {
      ADD_FAILURE() << where << ": unexpected failure (" << url.error().description << ")";
      continue;
    }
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
    bool ok = true;
    for (const auto& [key, value] : got) {
      if (!c.contains(key) || c.at(key).is_null()) continue;
      const std::string expected = c.at(key).get<std::string>();
      if (expected != value) {
        ok = false;
        ADD_FAILURE() << where << ": " << key << " expected " << test::quoted(expected) << " got "
                      << test::quoted(value);
      }
    }
    passed += ok ? 1 : 0;
  }
  std::printf("urltestdata: %d/%d cases passed\n", passed, total);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace vemlo::url

int main(int argc, char** argv) { return vemlo::url::test::run_with_data_path(argc, argv, VEMLO_URL_TESTDATA); }
