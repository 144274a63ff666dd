#pragma once
// The shell's own modules, reached by names of the form "plugin:<module>|<command>".
#include "shell/ipc.hpp"

namespace vemlo::shell {

class Runtime;
struct WebViewEntry;

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// Answers the call and returns true, or returns false for an unknown name.
bool dispatch_builtin(Runtime& runtime, WebViewEntry& caller, Invoke& invoke);

}  // namespace vemlo::shell
