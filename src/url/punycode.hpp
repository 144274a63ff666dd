// Internal: Punycode (RFC 3492), the encoding of IDNA labels after "xn--".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemlo::url::punycode {

// Decodes `input` (ASCII); nothing on invalid input, on overflow, or when a
// decoded value lies beyond U+10FFFF.
std::optional<std::u32string> decode(std::string_view input);

// Encodes `input`; nothing on overflow (very long labels of high code points).
std::optional<std::string> encode(std::u32string_view input);

}  // namespace vemlo::url::punycode
