// Entry point: puts the shell together from the manifest, the six page
// commands and the set-up hook, and hands the thread to its event loop.
#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "program/panel_address.hpp"
#include "program/program.hpp"
#include "program/speech/read_aloud.hpp"
#include "shell/i18n.hpp"
#include "vemlo/build_config.hpp"

namespace {

[[noreturn]] void die(const char* prefix, const std::string& description) {
  std::fprintf(stderr, "%s%s\n", prefix, description.c_str());
  std::abort();
}

}  // namespace

int main() {
  using namespace vemlo;
  // The window's WM_CLASS instance (and the app_id) come from the program name,
  // so the desktop groups the window under its launcher (StartupWMClass).
  g_set_prgname(build::kIdentifier.data());
  // What the desktop and screen readers call the program: its window title.
  g_set_application_name(build::kWindowTitle.data());
  shell::i18n::init();

  auto manifest = program::make_manifest();
  if (!manifest) die("error while running vemlo desktop shell: ", manifest.error().message);

  auto app = shell::Builder(std::move(*manifest))
                 .commands(program::command_handler())
                 .setup(program::make_setup_hook({.panel_url = std::string(build::kPanelUrl)}))
                 .context_menu(read_aloud::context_menu_hook())
                 .connect_early(program::first_host(build::kPanelUrl))
                 .build();
  if (!app) {
    if (app.error().kind == shell::Error::Kind::toolkit)
      die("Failed to initialize gtk backend!: ", app.error().message);
    die("error while running vemlo desktop shell: ", app.error().message);
  }
  app->run();
}
