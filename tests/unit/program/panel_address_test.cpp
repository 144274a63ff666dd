// The panel address: a web address, the placeholder page, or a start-up error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "program/panel_address.hpp"
#include "vemlo/build_config.hpp"

namespace {

using namespace vemlo;

TEST(PanelAddress, ChoosesWebAddressOrPlaceholder) {
  struct Case {
    std::string_view input;
    // Any value other than the two words is compared exactly, so it must be the normalised form,
    // such as "/a/../b" reduced to "/b".
    std::string expected;  // href, "placeholder", or "error"
  } cases[] = {
      {build::kPanelUrl, "https://app.vemlo.ir/app/legislation?standalone=1"},
      {"", "placeholder"},
      {"HTTPS://app.vemlo.ir/", "placeholder"},
      {"file:///x", "placeholder"},
      {"htt", "placeholder"},
      {"http", "error"},
      {"httpx", "error"},
      {"http://", "error"},
      {"http://127.0.0.1:8000/a/../b", "http://127.0.0.1:8000/b"},
      {"https://APP.vemlo.ir:443/app", "https://app.vemlo.ir/app"},
  };
  for (const Case& c : cases) {
    auto content = program::choose_content(c.input);
    if (c.expected == "error") {
      ASSERT_FALSE(content) << c.input;
      EXPECT_FALSE(content.error().empty()) << c.input;
    } else if (c.expected == "placeholder") {
      ASSERT_TRUE(content) << c.input;
      // ASSERT, because std::get throws when the variant holds another type.
      ASSERT_TRUE(std::holds_alternative<shell::AssetPath>(*content)) << c.input;
      EXPECT_EQ(std::get<shell::AssetPath>(*content).path, "index.html");
    } else {
      ASSERT_TRUE(content) << c.input;
      ASSERT_TRUE(std::holds_alternative<shell::WebAddress>(*content)) << c.input;
      EXPECT_EQ(std::get<shell::WebAddress>(*content).href, c.expected);
    }
  }
}

}  // namespace
