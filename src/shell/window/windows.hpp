#pragma once
// What a window's behaviours need of the shell around them: the open windows,
// opening another, and the fixed data the shell was built from. The runtime
// implements it; nothing below the runtime sees more of it than this.
#include <memory>
#include <string_view>
#include <vector>

#include "shell/context_menu_items.hpp"
#include "shell/error.hpp"
#include "shell/manifest.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window_options.hpp"

namespace vemlo::shell {

class Windows {
 public:
  // In the order they were opened.
  virtual const std::vector<std::unique_ptr<ShellWindow>>& all() const = 0;
  // nullptr once the window with that label has closed.
  virtual ShellWindow* find(std::string_view label) = 0;
  // Fails when the label is taken or the data directory can't be made.
  virtual Result<void> open(WindowOptions options) = 0;
  virtual const Manifest& manifest() const = 0;
  // Another instance keeps the data directory; this one writes nothing there.
  virtual bool website_data_in_memory() const = 0;
  // The program's own context-menu items (context_menu.cpp); may be empty.
  virtual const ContextMenuHook& context_menu_hook() const = 0;

 protected:
  ~Windows() = default;
};

}  // namespace vemlo::shell
