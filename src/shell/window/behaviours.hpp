#pragma once
// What a window does as a desktop reading app beyond showing its page:
// downloads, new windows and external addresses, crash recovery, keys, zoom,
// find, print and the context menu. Attached once to every window the shell
// creates.
namespace vemlo::shell {

class Windows;
struct ShellWindow;

void attach_desktop_behaviours(ShellWindow& entry, Windows& windows);

}  // namespace vemlo::shell
