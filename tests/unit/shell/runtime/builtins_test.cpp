// The built-in modules' tables, which the shell routes to by the module's
// name: a row in the wrong table would never be reached.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/core/dispatch.hpp"
#include "shell/runtime/builtins/module.hpp"

namespace vemlo::shell::builtins {
namespace {

TEST(Builtins, EveryRowSitsInItsModulesTable) {
  const struct {
    const char* module;
    const Table& table;
  } modules[] = {
      {"app", app_module()},         {"event", event_module()},
      {"window", window_module()},   {"window", window_desktop_module()},
      {"webview", webview_module()}, {"path", path_module()},
  };
  std::set<std::string> seen;
  for (const auto& m : modules) {
    const std::string prefix = std::string(kBuiltinPrefix) + m.module + "|";
    EXPECT_FALSE(m.table.names().empty()) << m.module;
    for (const auto& name : m.table.names()) {
      EXPECT_TRUE(name.starts_with(prefix) && name.size() > prefix.size()) << name << " in " << m.module;
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
  }
}

}  // namespace
}  // namespace vemlo::shell::builtins
