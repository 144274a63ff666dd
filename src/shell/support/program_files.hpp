#pragma once
// The program's own files beside it. One rule for every tree the program runs
// from: the build tree as `make run` starts it, /usr as the package installs
// it, or any prefix a `cmake --install` filled and that was moved elsewhere
// whole. Each part is found at a fixed path relative to the program's own
// directory, and used only from a directory that no other user can change.
#include <sys/types.h>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace vemlo::shell::program_files {

// The directory of the running program, symbolic links resolved.
Result<std::string> program_dir();

// `path` with symbolic links resolved, when it is a directory that no user
// other than root and `uid` can change: it and every directory above it are
// owned by root or `uid` and writable by neither group nor others. A
// directory above it may be writable by everyone when it is sticky, as /tmp
// is: others can't then rename or remove what they don't own in it.
Result<std::string> trusted_directory(const std::string& path, uid_t uid);

// `relative` (from the program's directory) as a trusted directory of the
// effective user.
Result<std::string> beside_program(std::string_view relative);

// Checks that `path` is a regular file owned by root or `uid` that neither
// group nor others can write.
Result<void> trusted_file(const std::string& path, uid_t uid);

}  // namespace vemlo::shell::program_files
