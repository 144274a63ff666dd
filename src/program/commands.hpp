#pragma once
// The program's page commands.
#include <string_view>

#include "shell/command.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::program {

struct CommandOptions {
  // The minisign key line installers must be signed with; empty: unsigned.
  std::string_view update_public_key = build::kUpdatePublicKey;
};

// tts_available, tts_speak, tts_stop, vemlo_update_begin, vemlo_update_chunk,
// vemlo_update_install, with the key of the build.
const shell::CommandTable& commands();
shell::CommandTable make_commands(CommandOptions options);

}  // namespace vemlo::program
