#pragma once
// Names for downloaded files: what a server suggests, made safe to create in
// the user's download folder, and the numbered variants tried when a name is
// taken. Pure: no file system here.
#include <string>
#include <string_view>

namespace vemlo::shell {

// A plain file name from a suggested one: its last path component, without
// control characters or anything that shows as nothing or as a space other
// than U+0020, with leading dots and spaces trimmed, at most
// kMaxFileNameBytes bytes (cut at a character boundary, keeping the
// extension), never ending in a dot or a space, and valid UTF-8. "download"
// when nothing is left. Linear in the length of `suggested`.
std::string clean_file_name(std::string_view suggested);

// `name` itself for n == 0, else the name with " (n)" before its extension:
// "report.pdf" -> "report (2).pdf", "data.tar.gz" -> "data (2).tar.gz".
std::string numbered_file_name(std::string_view name, unsigned n);

// Room is left below the usual 255-byte limit for " (n)" and for the
// engine's own suffix on the partial file.
inline constexpr std::size_t kMaxFileNameBytes = 200;

}  // namespace vemlo::shell
