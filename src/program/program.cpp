/*
 * Builds the manifest, the command handlers and the set-up hook that the program hands to the
 * shell. The manifest carries the fixed identity and resources, and a version or access rule that
 * fails to parse comes back as an error instead of a manifest. The hook does the work that needs a
 * running app: it prepares the download slot, clears old downloads, then settles the address and
 * opens the window last.
 */
#include "program/program.hpp"

#include <cstdio>
#include <cstdlib>

#include "program/access_rules.hpp"
#include "program/bridge_script.hpp"
#include "program/commands.hpp"
#include "program/panel_address.hpp"
#include "program/update/update.hpp"
#include "program/window_icon.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::embedded {
extern const unsigned char placeholder_page[];
extern const std::size_t placeholder_page_size;
}  // namespace vemlo::embedded

namespace vemlo::program {

shell::Result<shell::Manifest> make_manifest() {
  static const shell::EmbeddedAsset kAssets[] = {
      {"/index.html", {embedded::placeholder_page, embedded::placeholder_page_size}},
  };
  shell::Manifest manifest;
  manifest.product_name = build::kProductName;
  manifest.version_text = build::kVersion;
  // Pages may compare it; a build with another kind of version doesn't start.
  if (auto version = shell::SemVer::parse(build::kVersion); !version) return std::unexpected(version.error());
  manifest.identifier = build::kIdentifier;
  manifest.global_script_object = true;
  manifest.default_window_icon = {32, 32, window_icon_rgba()};
  manifest.assets = kAssets;
  auto rules = program_access_rules();
  if (!rules) return std::unexpected(rules.error());
  manifest.access_rules = std::move(*rules);
  return manifest;
}

// Each call goes through the table that commands() returns, whereas the overload below builds a
// table of its own around the given key.
shell::CommandHandler command_handler() {
  return [](shell::AppHandle& app, shell::Invoke& invoke) { return commands().handle(app, invoke); };
}

shell::CommandHandler command_handler(std::string_view update_public_key) {
  return make_commands({.update_public_key = update_public_key}).handler();
}

shell::SetupHook make_setup_hook(SetupOptions options) {
  // The lambda is not mutable, so its options are const: label and title are copied into the
  // window, and the hook's own values stay intact.
  return [options = std::move(options)](shell::AppHandle& app) -> shell::Result<void> {
    // The slot exists before any page can call an update command. A download
    // cut short by the program's end goes with it, and those of earlier runs
    // go now.
    auto slot = std::make_shared<update::DownloadSlot>();
    app.manage(slot);
    // The exit callback holds its own shared pointer, so the slot is still there when the callback
    // runs, whatever else has released it.
    app.on_exit([slot] { slot->discard_partial(); });
    update::remove_stale_downloads();

    auto content = choose_content(options.panel_url);
    if (!content) {
      std::fprintf(stderr, "invalid VEMLO_PANEL_URL: %s\n", content.error().c_str());
      std::abort();
    }

    shell::WindowOptions window;
    window.label = options.label;
    window.title = options.title;
    window.content = std::move(*content);
    window.inner_size = shell::Size{1280, 800};
    window.min_inner_size = shell::Size{480, 360};
    window.maximized = true;
    window.init_scripts.push_back({std::string(speech::bridge_script()), /*top_frame_only=*/true});
    return app.create_window(std::move(window));
  };
}

}  // namespace vemlo::program
