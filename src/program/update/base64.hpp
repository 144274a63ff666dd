#pragma once
// The lenient base64 the page sends installer pieces in: the standard
// alphabet of RFC 4648; tab, line feed, carriage return and space skipped
// anywhere; the first "=" ends the input unseen; leftover bits dropped; no
// length or padding checks. Any other byte makes the whole text invalid.
#include <optional>
#include <string>
#include <string_view>

namespace vemlo::base64 {

// The decoded bytes, or nullopt on a byte outside the alphabet and the
// skipped whitespace. Table-driven: clean input goes four characters (or, on
// CPUs with AVX2, 32) at a time.
std::optional<std::string> decode(std::string_view text);

}  // namespace vemlo::base64
