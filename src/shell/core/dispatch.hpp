#pragma once
// Where a page call goes, free of GTK: the access check, then the shell's own
// modules or the program's commands, and an explicit answer when neither
// knows the name. The runtime gives each call its routes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "shell/ipc.hpp"

namespace vemlo::shell {

// The shell's own modules are named "plugin:<module>|<command>".
inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// "Command NAME not allowed by ACL", the answer to a refused call.
std::string refusal_text(std::string_view command);
// "Command NAME not found".
std::string not_found_text(std::string_view command);

// A route answers the call through its responder and returns true, or returns
// false without answering for a name it does not know.
using Route = std::function<bool(Invoke& invoke)>;

struct Routes {
  Route builtins;  // names with kBuiltinPrefix
  Route program;   // every other name; may be empty
};

// The access check alone: refusal_text() for a call of `command` by
// `caller` that the rules refuse, nullopt for one they admit. The channel
// asks it on a call's head before reading its parts; dispatch asks again.
std::optional<std::string> refusal(const AccessRules& rules, std::string_view command, const Caller& caller);

// Answers every call exactly once: a refused one with refusal_text() before
// anything of it is read, one whose arguments are not JSON with the reader's
// text, an unknown name with not_found_text().
void dispatch(const AccessRules& rules, Invoke invoke, const Routes& routes);

}  // namespace vemlo::shell
