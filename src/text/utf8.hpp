// UTF-8 decoding and encoding, one set of rules for the whole program.
//
// Well-formed sequences are those of Unicode Table 3-7: no overlong forms, no
// surrogates (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequence.
// Where text is repaired, each maximal ill-formed subpart becomes one U+FFFD
// (Unicode 3.9, "U+FFFD Substitution of Maximal Subparts", which is also what
// the WHATWG Encoding Standard's UTF-8 decoder does).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vemlo::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

struct Decoded {
  char32_t code_point = kReplacement;  // kReplacement when ill-formed
  std::size_t length = 1;              // bytes read: the sequence, or the maximal ill-formed subpart (>= 1)
  bool well_formed = false;
};

// Decodes the sequence that starts at text[at]; `at` must be < text.size().
Decoded decode(std::string_view text, std::size_t at) noexcept;

bool is_valid(std::string_view text) noexcept;

// Appends the UTF-8 form of `cp`; a value that is not a Unicode scalar value
// (a surrogate, or above U+10FFFF) is written as U+FFFD.
void append(std::string& out, char32_t cp);

// Writes the UTF-8 form of the UTF-16 `units` to `out`, which has room for
// 3 bytes per unit, and answers how many it wrote. A surrogate that is not
// half of a pair (in `units`) is written as U+FFFD. Runs of ASCII go 16
// units at a time: this carries a page's long strings.
std::size_t from_utf16(std::u16string_view units, char* out) noexcept;

// `text` with each maximal ill-formed subpart replaced by U+FFFD.
std::string to_valid(std::string_view text);

// The code points of `text`, ill-formed subparts read as U+FFFD.
std::u32string to_utf32(std::string_view text);
std::string from_utf32(std::u32string_view text);

}  // namespace vemlo::utf8
