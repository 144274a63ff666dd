// Argument decoding, as a call's arguments are decoded. The input is the text
// of one argument value, read as {"v": INPUT}. Properties: a number decodes to
// the float that strtof (correctly rounded) gives for its text, and to the
// integer strtoull gives when written as one; decoding never throws and gives
// a value or an answer text.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.hpp"
#include "shell/args.hpp"
#include "text/json_reader.hpp"

namespace {

bool same_bits(float a, float b) {
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vemlo::shell;
  using vemlo::fuzz::check;
  const std::string input(vemlo::fuzz::as_text(data, size));
  const std::string text = "{\"v\":" + input + "}";
  NearestFloats noted;
  auto read = read_json(text, &noted);
  if (!read) return 0;
  const Payload payload = std::move(*read);
  const Json& value = std::get<Json>(payload).at("v");

  const auto as_float = args::required<float>(payload, "cmd", "v", &noted);
  const auto as_u64 = args::optional<std::uint64_t>(payload, "cmd", "v", &noted);
  const auto as_text = args::required<std::string>(payload, "cmd", "v", &noted);
  check(as_float.has_value() == value.is_number(), "numbers, and only numbers, decode as f32", input);
  check(as_text.has_value() == value.is_string(), "strings, and only strings, decode as text", input);
  // The numeric properties need the input to be one number, not a number
  // and further members.
  const auto alone = read_json(input);
  if (value.is_number() && alone && alone->is_number()) {
    std::string trimmed = input;
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    std::setlocale(LC_NUMERIC, "C");
    const float reference = std::strtof(trimmed.c_str(), nullptr);
    check(same_bits(*as_float, reference), "the nearest float of the text",
          trimmed + " gave " + std::to_string(*as_float) + ", strtof " + std::to_string(reference));
    const bool integer = trimmed.find_first_of(".eE") == std::string::npos;
    if (integer && trimmed.front() != '-') {
      errno = 0;
      const unsigned long long u = std::strtoull(trimmed.c_str(), nullptr, 10);
      if (errno == 0)
        check(as_u64.has_value() && *as_u64 == std::optional<std::uint64_t>(u), "u64 of the text", trimmed);
    }
    if (!integer) check(!as_u64.has_value(), "a fraction or an exponent is not a u64", trimmed);
  }
  return 0;
}
