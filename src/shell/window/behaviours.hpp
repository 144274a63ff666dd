#pragma once
// What a window does as a desktop reading app beyond showing its page:
// downloads, new windows and external addresses, crash recovery, keys, zoom,
// find, print and the context menu. Attached once to every window the shell
// creates.
namespace vemlo::shell {

class Runtime;
struct WebViewEntry;

void attach_desktop_behaviours(WebViewEntry& entry, Runtime& runtime);

}  // namespace vemlo::shell
