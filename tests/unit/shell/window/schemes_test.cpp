// Which addresses may leave the window, by scheme.
#include "shell/window/schemes.hpp"

#include <gtest/gtest.h>

namespace vemlo::shell {
namespace {

// Runs a table of scheme names through route_of_scheme and checks the route each one gets,
// printing the scheme on a mismatch.
TEST(Schemes, EachSchemeHasOneRoute) {
  // Letter case makes no difference: "FILE" is refused like "file". Well-formed names without a
  // route of their own, such as "web+law" and "x.y-z", come out as Ask, while malformed ones come
  // out as Never: an empty name, a first character that is not a letter, a space or a non-ASCII
  // byte.
  const struct {
    const char* scheme;
    SchemeRoute route;
  } cases[] = {
      {"https", SchemeRoute::Window},     {"HTTP", SchemeRoute::Window},
      {"vemlo-app", SchemeRoute::Window}, {"about", SchemeRoute::Engine},
      {"data", SchemeRoute::Engine},      {"blob", SchemeRoute::Engine},
      {"mailto", SchemeRoute::Direct},    {"tel", SchemeRoute::Direct},
      {"MailTo", SchemeRoute::Direct},    {"ssh", SchemeRoute::Ask},
      {"smb", SchemeRoute::Ask},          {"apt", SchemeRoute::Ask},
      {"web+law", SchemeRoute::Ask},      {"x.y-z", SchemeRoute::Ask},
      {"file", SchemeRoute::Never},       {"FILE", SchemeRoute::Never},
      {"help", SchemeRoute::Never},       {"ghelp", SchemeRoute::Never},
      {"man", SchemeRoute::Never},        {"info", SchemeRoute::Never},
      {"trash", SchemeRoute::Never},      {"admin", SchemeRoute::Never},
      {"javascript", SchemeRoute::Never}, {"view-source", SchemeRoute::Never},
      {"", SchemeRoute::Never},           {"1tp", SchemeRoute::Never},
      {"a b", SchemeRoute::Never},        {"ma\xC3\xA9n", SchemeRoute::Never},
      {"-x", SchemeRoute::Never},
  };
  for (const auto& c : cases) EXPECT_EQ(route_of_scheme(c.scheme), c.route) << c.scheme;
}

}  // namespace
}  // namespace vemlo::shell
