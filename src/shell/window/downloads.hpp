#pragma once
// The folder downloads go to, and the end of those still running.
#include <string>

namespace vemlo::shell {

// The user's XDG download folder; ~/Downloads when none is set, or when it is
// set to the home folder itself (which is how a folder is switched off).
std::string download_directory();

// The program is ending: downloads still running stop, and what they held
// (the empty file keeping the name, the hidden folder) goes. No notice: the
// windows are gone by then.
void cancel_running_downloads();

}  // namespace vemlo::shell
