/*
 * Decides whether a page call may run and which route gets it. Access comes first, so a refused
 * call learns nothing about its arguments or whether the command exists.
 */
#include "shell/core/dispatch.hpp"

#include <utility>

namespace vemlo::shell {

std::string refusal_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::optional<std::string> refusal(const AccessRules& rules, std::string_view command, const Caller& caller) {
  if (rules.allows(command, caller)) return std::nullopt;
  return refusal_text(command);
}

void dispatch(const AccessRules& rules, Invoke invoke, const Routes& routes) {
  if (auto refused = refusal(rules, invoke.command, invoke.caller)) {
    invoke.responder.respond(std::unexpected(std::move(*refused)));
    return;
  }
  if (invoke.malformed_payload) {
    invoke.responder.respond(
        std::unexpected("invalid args for command `" + invoke.command + "`: the arguments are not valid JSON"));
    return;
  }
  const Route& route = invoke.command.starts_with(kBuiltinPrefix) ? routes.builtins : routes.program;
  // An empty route counts as not knowing the name; it is tested first because calling an empty
  // std::function throws. A built-in name its route doesn't know never falls through to the
  // program's.
  if (!route || !route(invoke)) invoke.responder.respond(std::unexpected(not_found_text(invoke.command)));
}

}  // namespace vemlo::shell
