#pragma once
// Where the panel's website data lives: cookies, local storage and cache,
// kept under the user's data directory in a folder named after the program's
// identifier, owner-only because the cookie file holds login secrets.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/error.hpp"
#include "shell/gobject.hpp"

namespace vemlo::shell::data {

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; then the identifier.
std::string data_directory(const std::string& identifier);

// Makes the directory (mode 0700) and any missing parents (0755).
Result<void> make_private_directory(const std::string& path);

// A web context whose website data and text-format "cookies" file are kept in
// data_directory(identifier).
Result<Ref<WebKitWebContext>> open_web_context(const std::string& identifier);

}  // namespace vemlo::shell::data
