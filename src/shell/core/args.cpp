/*
 * Turns JSON argument values into C++ values and words the errors for those that don't fit. lookup
 * fetches a key from a call's payload; the converters then check the JSON type and return either
 * the value or a text saying what was found and what was expected. The converters know neither
 * command nor key, so failure is there to put both around such a reason. No state is kept between
 * calls.
 */
#include "shell/args.hpp"

#include "text/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vemlo::shell::args {
namespace {

std::string invalid_type(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe(found) + ", expected " + std::string(wanted);
}

std::string format_double(double value) {
  // NaN and infinities are answered before the ".0" step below, which would otherwise turn them
  // into texts like "nan.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 0.1
  // gives "0.1", and 1e300 gives "1e+300", whose "e" already marks it as a float.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  // Keep a float recognisable as one: "2.0", not "2".
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string failure(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned, because a value above the int64 maximum would come out negative through
    // the branch above.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_double(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + to_json_text(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::expected<std::string, std::string> to_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<float, std::string> to_f32(const Json& value, std::optional<float> from_text) {
  // A supplied from_text wins over the stored number, but only for a JSON number; a string value
  // still ends in the type error below.
  if (value.is_number() && from_text) return *from_text;
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return static_cast<float>(value.get<std::uint64_t>());
    case Json::value_t::number_integer:
      return static_cast<float>(value.get<std::int64_t>());
    case Json::value_t::number_float:
      return nearest_float(value.get<double>());
    default:
      return std::unexpected(invalid_type(value, "f32"));
  }
}

std::expected<std::uint64_t, std::string> to_u64(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case Json::value_t::number_integer: {
      // A Json built from a signed C++ integer can hold a non-negative value under this type, so
      // the sign decides, not the type: 5 passes, -3 gives "invalid value: integer `-3`, expected
      // u64".
      const auto signed_value = value.get<std::int64_t>();
      if (signed_value < 0) return std::unexpected("invalid value: " + describe(value) + ", expected u64");
      return static_cast<std::uint64_t>(signed_value);
    }
    default:
      // Includes numbers written with a fraction or an exponent, whole or not.
      return std::unexpected(invalid_type(value, "u64"));
  }
}

std::expected<const Json*, std::string> lookup(const Payload& payload, std::string_view command, std::string_view key) {
  const auto* json = std::get_if<Json>(&payload);
  if (json == nullptr) return std::unexpected(failure(command, key, bytes_payload(command, key)));
  // JSON that is not an object, such as an array, has no keys: it counts as lacking this one, not
  // as an error.
  if (!json->is_object()) return nullptr;
  // Exact, case-sensitive key comparison.
  const auto it = json->find(key);
  if (it == json->end()) return nullptr;
  // Points into payload, so it is valid only while that Json lives unchanged. A key holding null
  // gives a pointer to a null value, unlike an absent key.
  return &*it;
}

}  // namespace vemlo::shell::args
