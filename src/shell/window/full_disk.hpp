#pragma once
// The engine takes a page's changes without a word when the disk holding the
// website data is full, and keeps none of them. While that lasts every window
// says so above its page.
#include <sys/statvfs.h>

#include <string>

namespace vemlo::shell {

class Windows;

// Whether a file system with these figures has no room left for the engine's
// writes (a database page, a line of the cookie file): too few blocks, or no
// file left to make. Root may use the blocks kept back for it.
bool has_no_room(const struct statvfs& figures, bool root);

// Looks at the file system of `directory` now and every few seconds after,
// showing the notice in each window while it has no room, and taking it away
// once it has.
void watch_for_full_disk(Windows& windows, std::string directory);

}  // namespace vemlo::shell
