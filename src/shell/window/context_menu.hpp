#pragma once
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vemlo::shell {

// Takes the developer items out of `menu` (and out of its submenus), tidies
// the separators left behind, and where the catalogue has the reader's
// language puts its words on the engine's items, keeping what they do (for
// the items only a label names, those that insert a character and the link
// with a highlight, through `webview`; they do nothing without one).
void rewrite_context_menu(WebKitContextMenu* menu, WebKitWebView* webview = nullptr);

// `address` without its fragment, pointing at `selected` with a text
// fragment (#:~:text=..., the URL Fragment Text Directives of the WICG):
// the selection whole when short, else its first and last words.
std::string text_fragment_link(std::string_view address, std::string_view selected);

}  // namespace vemlo::shell
