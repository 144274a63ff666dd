#pragma once
// The program's pieces, handed to the shell by main() (and by the test harness,
// which opens other addresses with the very same set-up).
#include <string>
#include <string_view>

#include "shell/builder.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::program {

// "جست‌وجویِ قوانین": the zero-width non-joiner and the kasra are part of it.
inline constexpr std::string_view kWindowTitle = build::kWindowTitle;

// The manifest: identity, switches, window icon, placeholder page, access rules.
shell::Result<shell::Manifest> make_manifest();

// The six page commands; installers need a signature by the build's key.
shell::CommandHandler command_handler();
// The same with another key (the test shell's; the program itself takes the build's).
shell::CommandHandler command_handler(std::string_view update_public_key);

struct SetupOptions {
  std::string panel_url;
  std::string title{kWindowTitle};
  std::string label = "main";
};

// The set-up hook: registers the download slot, chooses the content from the
// panel address and opens the window with the page bridge script. An
// unparseable http address ends the program with "invalid VEMLO_PANEL_URL: ...".
shell::SetupHook make_setup_hook(SetupOptions options);

}  // namespace vemlo::program
