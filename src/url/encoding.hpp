// Internal helpers of the URL library: UTF-8 handling and the percent-encode
// sets of the WHATWG URL Standard (section 1.3, "Percent-encoded bytes").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vemlo::url::detail {

// The percent-encode sets, each a superset of the one before it except
// where noted (special-query adds only U+0027 to query).
enum class EncodeSet : std::uint8_t {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

// True when byte `b` of a UTF-8 string must be percent-encoded under `set`.
// Every byte >= 0x80 is in every set: the sets contain all code points above
// U+007E, and UTF-8 encodes those with bytes >= 0x80 only.
bool in_encode_set(unsigned char b, EncodeSet set) noexcept;

// Appends `input` (UTF-8) to `out`, percent-encoding the bytes in `set`
// with upper-case hex digits ("UTF-8 percent-encode" applied to a string).
void append_percent_encoded(std::string_view input, EncodeSet set, std::string& out);

// "Percent-decode": %XX with two hex digits becomes that byte; anything else
// is copied unchanged.
std::string percent_decode(std::string_view input);

// The URL library's names for the rules of text/utf8.hpp: each ill-formed
// UTF-8 subpart becomes U+FFFD, as the Encoding Standard's decoder does.
std::string to_well_formed_utf8(std::string_view input);
bool is_well_formed_utf8(std::string_view input) noexcept;

// Decodes UTF-8 by the same rules: utf8_to_utf32(to_well_formed_utf8(s)) ==
// utf8_to_utf32(s), so text need not be repaired first.
std::u32string utf8_to_utf32(std::string_view input);

void append_utf8(char32_t cp, std::string& out);
std::string utf32_to_utf8(std::u32string_view input);

inline bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_ascii_alphanumeric(int c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(int c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace vemlo::url::detail
