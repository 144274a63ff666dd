#pragma once
// alert(), confirm(), prompt() and the leave-page question in a dialog of the
// shell's own: titled with the page's host, worded from the catalogue, modal
// to the window and laid out in the reader's direction.
#include <string>
#include <string_view>

namespace vemlo::shell {

struct ShellWindow;

// Answers entry.webview's script dialogs from now on.
void attach_script_dialogs(ShellWindow& entry);

// What the dialog is titled for the page at `uri`: the host of a web address,
// else `fallback` (the window's title).
std::string script_dialog_title(std::string_view uri, std::string_view fallback);

}  // namespace vemlo::shell
