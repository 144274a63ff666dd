#pragma once
// A JSON reader (RFC 8259) for page arguments. It builds the same values as
// nlohmann's parser but scans long strings in bulk, which matters for
// multi-megabyte arguments, and it bounds nesting depth instead of recursing
// without limit.
#include <expected>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace vemlo::shell {

inline constexpr int kMaxJsonDepth = 512;

// The value, or a short description of where and why the text is not JSON.
std::expected<Json, std::string> read_json(std::string_view text);

}  // namespace vemlo::shell
