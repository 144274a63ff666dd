/*
 * Words the error for a command field whose state is not managed.
 */
#include "shell/command.hpp"

namespace vemlo::shell {

std::string state_not_managed(std::string_view field, std::string_view command) {
  return "state not managed for field `" + std::string(field) + "` on command `" + std::string(command) + "`";
}

}  // namespace vemlo::shell
