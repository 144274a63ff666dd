#pragma once
// The shell's own modules, reached by names of the form "plugin:<module>|<command>".
#include "shell/core/dispatch.hpp"
#include "shell/ipc.hpp"

namespace vemlo::shell {

class Runtime;
struct ShellWindow;

// Answers the call and returns true, or returns false for an unknown name.
bool dispatch_builtin(Runtime& runtime, ShellWindow& caller, Invoke& invoke);

}  // namespace vemlo::shell
