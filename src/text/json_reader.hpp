#pragma once
// A JSON reader (RFC 8259) for page arguments. It builds the same values as
// nlohmann's parser but scans long strings in bulk, which matters for
// multi-megabyte arguments, and it bounds nesting depth instead of recursing
// without limit.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.hpp"

namespace vemlo::shell {

inline constexpr int kMaxJsonDepth = 512;

// Round to nearest (ties to even), infinite beyond the float range, where a
// plain cast is undefined.
float nearest_float(double value);

// The nearest float to the value a JSON number's text denotes, rounded once
// from the text: "-0" keeps its sign. nullopt when `text` is not a number.
std::optional<float> nearest_float(std::string_view number_text);

// Top-level members whose nearest float the value read does not settle, keyed
// by name: a number whose double lies exactly halfway between two floats while
// its text does not (rounding twice, through double, can then go the wrong
// way), and "-0", which reads as the integer 0.
using NearestFloats = std::map<std::string, float, std::less<>>;

// The value, or a short description of where and why the text is not JSON.
// With `nearest_floats`, it is filled in for the top-level object's members.
std::expected<Json, std::string> read_json(std::string_view text, NearestFloats* nearest_floats = nullptr);

}  // namespace vemlo::shell
