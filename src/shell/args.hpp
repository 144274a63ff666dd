#pragma once
// Reading a command's page arguments out of a call's payload by key.
//
// Every failure is a finished answer text of the form
//   invalid args `KEY` for command `NAME`: REASON
// where REASON names a missing key, a bytes payload, or the value's mismatch in
// the words of a JSON reader ("invalid type: null, expected a string").
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc.hpp"
#include "text/json.hpp"
#include "text/json_reader.hpp"

namespace vemlo::shell::args {

// The argument types a command may ask for. Anything else fails to compile.
template <class T>
concept Decodable = std::same_as<T, std::string> || std::same_as<T, float> || std::same_as<T, std::uint64_t>;

std::string failure(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);

// "null", "boolean `true`", "integer `-1`", "floating point `1.5`", "string \"x\"",
// "sequence", "map": how a reader names the value it found.
std::string describe(const Json& value);

// Conversion of a present value; the error is the bare reason.
std::expected<std::string, std::string> to_string(const Json& value);
// Any JSON number, rounded to the nearest float; beyond the float range it is
// infinite. `from_text` is the nearest float of the number's text where the
// reader found that the value read does not settle it (see NearestFloats).
std::expected<float, std::string> to_f32(const Json& value, std::optional<float> from_text = {});
// An integer written without fraction or exponent, 0 to 2^64-1.
std::expected<std::uint64_t, std::string> to_u64(const Json& value);

template <Decodable T>
std::expected<T, std::string> convert(const Json& value, std::optional<float> from_text = {}) {
  if constexpr (std::same_as<T, std::string>) {
    return to_string(value);
  } else if constexpr (std::same_as<T, float>) {
    return to_f32(value, from_text);
  } else {
    return to_u64(value);
  }
}

// The value under `key`, nullptr when absent (a payload that is not an object has
// no keys), or the bytes-payload failure text.
std::expected<const Json*, std::string> lookup(const Payload& payload, std::string_view command, std::string_view key);

// The float that the call's reader took from the text of top-level member `key`, if any.
inline std::optional<float> from_text(const NearestFloats* nearest_floats, std::string_view key) {
  if (nearest_floats == nullptr) return std::nullopt;
  const auto it = nearest_floats->find(key);
  return it == nearest_floats->end() ? std::nullopt : std::optional<float>(it->second);
}

// A required argument: absent fails with the missing-key text; JSON null is a
// present value and fails the type check.
template <Decodable T>
std::expected<T, std::string> required(const Payload& payload, std::string_view command, std::string_view key,
                                       const NearestFloats* nearest_floats = nullptr) {
  auto found = lookup(payload, command, key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr) return std::unexpected(failure(command, key, missing_key(command, key)));
  auto value = convert<T>(**found, from_text(nearest_floats, key));
  if (!value) return std::unexpected(failure(command, key, value.error()));
  return value;
}

// An optional argument: absent or JSON null is "not given".
template <Decodable T>
std::expected<std::optional<T>, std::string> optional(const Payload& payload, std::string_view command,
                                                      std::string_view key,
                                                      const NearestFloats* nearest_floats = nullptr) {
  auto found = lookup(payload, command, key);
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
  auto value = convert<T>(**found, from_text(nearest_floats, key));
  if (!value) return std::unexpected(failure(command, key, value.error()));
  return std::optional<T>{std::move(*value)};
}

}  // namespace vemlo::shell::args
