// Internal: Unicode Normalization Form C (UAX #15) over code points, at the
// Unicode version of the tables in unicode_tables.hpp.
#pragma once

#include <string>
#include <string_view>

namespace vemlo::url::unicode {

std::u32string to_nfc(std::u32string_view text);
bool is_nfc(std::u32string_view text);

// Canonical_Combining_Class.
unsigned combining_class(char32_t c) noexcept;

}  // namespace vemlo::url::unicode
