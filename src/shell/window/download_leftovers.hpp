#pragma once
// What a download holds while it runs: its name in the download folder, kept
// by an empty file, and a hidden folder beside it for the bytes,
// ".vemlo-download-PID-START-XXXXXX", named after the run it belongs to (see
// run_owner.hpp). A "reserved" file in that folder says which empty file keeps
// the name, so that whatever a run leaves when it is killed can be cleared
// later: at the next start, and before each new download.
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vemlo::shell {

inline constexpr std::string_view kDownloadFolderPrefix = ".vemlo-download-";

// The template for g_mkdtemp() of this run's folder in `directory`.
std::string download_folder_template(const std::string& directory);

// Records in `folder` that the empty file `name` beside it, as fstat() saw it
// once made, is the one this download made to keep its name. False when the
// record can't be written.
bool record_reserved_name(const std::string& folder, const std::string& name, const struct stat& file);

// Removes from `directory` the download folders of runs that have ended, with
// what is in them, and the names they reserved while each is still the very
// empty file that run made. Nothing else: not a running instance's folder, not
// a folder without an owner, not a file that has since been written to or
// replaced, nothing behind a symbolic link.
void remove_ended_downloads(const std::string& directory);

}  // namespace vemlo::shell
