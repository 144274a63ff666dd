#pragma once
// The folder downloads go to.
#include <string>

namespace vemlo::shell {

// The user's XDG download folder; ~/Downloads when none is set, or when it is
// set to the home folder itself (which is how a folder is switched off).
std::string download_directory();

}  // namespace vemlo::shell
