#pragma once
// Which page the main window opens, decided from the panel address.
#include <expected>
#include <string>
#include <string_view>

#include "shell/window_options.hpp"

namespace vemlo::program {

// A text whose first four bytes are exactly "http" must parse as an absolute
// URL (its normalised form is loaded); the error is the parser's description.
// Anything else selects the placeholder page "index.html".
std::expected<shell::Content, std::string> choose_content(std::string_view panel_url);

// The host the main window will connect to first: that of the web address
// choose_content() gives, empty for the placeholder page or an address that
// doesn't parse.
std::string first_host(std::string_view panel_url);

}  // namespace vemlo::program
