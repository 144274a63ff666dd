#pragma once
// The program's page commands.
#include "shell/command.hpp"

namespace vemlo::program {

// tts_available, tts_speak, tts_stop, vemlo_update_begin, vemlo_update_chunk,
// vemlo_update_install.
const shell::CommandTable& commands();

}  // namespace vemlo::program
