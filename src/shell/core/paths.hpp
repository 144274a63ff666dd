#pragma once
// Path arithmetic on text, as the path module gives it to pages: POSIX
// separators, no look at the file system.
#include <string>
#include <string_view>
#include <vector>

namespace vemlo::shell::paths {

// Drops empty and "." segments and resolves ".." against the segment before
// it; ".." above the root of an absolute path is dropped, above a relative
// one kept. "" and a path that comes to nothing give ".".
std::string normalize(std::string_view path);

// The non-empty parts joined with "/", then normalized.
std::string join(const std::vector<std::string>& parts);

}  // namespace vemlo::shell::paths
