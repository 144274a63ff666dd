#pragma once
// The program's own items in every page's context menu (Builder::context_menu).
#include <functional>
#include <string>
#include <vector>

namespace vemlo::shell {

// Items the program adds to every page's context menu, after the engine's.
struct PageSelection {
  std::string text;     // what the reader selected, in document order
  std::string lang;     // the lang attribute of the document it lies in ("" when none)
  std::string address;  // that document's address
};
struct ContextMenuItem {
  std::string label;  // in the reader's language
  // Called on the main thread when the reader chooses the item; with the
  // page's selection when `wants_selection` (read by the shell, in a script
  // world of its own, so the page needs neither a script nor a right), with
  // an empty one otherwise.
  std::function<void(const PageSelection&)> activate;
  bool wants_selection = false;
};
struct ContextMenuRequest {
  bool has_selection = false;  // the menu was opened on selected text
};
using ContextMenuHook = std::function<std::vector<ContextMenuItem>(const ContextMenuRequest&)>;

}  // namespace vemlo::shell
