#pragma once
// The access rules of the program, resolved from permissions/ when it was built.
#include "shell/acl.hpp"
#include "shell/error.hpp"

namespace vemlo {

// Compiles the carried tables' address patterns; fails only if a pattern in
// the data is malformed.
shell::Result<shell::AccessRules> program_access_rules();

}  // namespace vemlo
