// The shell's built-in modules: app, event, window, webview and path, each a
// table of its own (builtins/), reached by "plugin:<module>|<command>".
#include "shell/runtime/builtins.hpp"

#include <string_view>

#include "shell/runtime/builtins/module.hpp"

namespace vemlo::shell {

bool dispatch_builtin(Runtime& runtime, ShellWindow& caller, Invoke& invoke) {
  using namespace builtins;
  static const std::pair<std::string_view, const Table& (*)()> kModules[] = {
      {"app", app_module},         {"event", event_module},
      {"window", window_module},   {"window", window_desktop_module},
      {"webview", webview_module}, {"path", path_module},
  };
  std::string_view name = invoke.command;
  if (!name.starts_with(kBuiltinPrefix)) return false;
  name.remove_prefix(kBuiltinPrefix.size());
  const std::string_view module = name.substr(0, name.find('|'));
  BuiltinCall call{runtime, caller};
  for (const auto& [module_name, table] : kModules) {
    if (module_name == module && table().handle(call, invoke)) return true;
  }
  return false;
}

}  // namespace vemlo::shell
