#pragma once
#include <webkit2/webkit2.h>

namespace vemlo::shell {

// Takes the developer items out of `menu` (and out of its submenus), tidies
// the separators left behind, and where the catalogue has the reader's
// language puts its words on the engine's items, keeping their actions.
void rewrite_context_menu(WebKitContextMenu* menu);

}  // namespace vemlo::shell
