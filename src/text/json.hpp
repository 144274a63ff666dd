#pragma once
// The JSON reader and writer used for command arguments, results and event payloads.
#include <nlohmann/json.hpp>

namespace vemlo::shell {
// Ordered, so objects keep the key order they were built with.
using Json = nlohmann::ordered_json;

// Compact serialization; invalid UTF-8 is replaced rather than thrown on.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace vemlo::shell
