// Internal: UTS #46 (Unicode IDNA Compatibility Processing) ToASCII, with
// the options the WHATWG URL Standard's "domain to ASCII" sets when beStrict
// is false: CheckHyphens, UseSTD3ASCIIRules, VerifyDnsLength and
// Transitional_Processing off; CheckBidi and CheckJoiners on;
// IgnoreInvalidPunycode off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemlo::url::idna {

// `domain` is UTF-8 (ill-formed bytes count as U+FFFD, which is disallowed).
// Nothing when processing records an error.
std::optional<std::string> to_ascii(std::string_view domain);

}  // namespace vemlo::url::idna
