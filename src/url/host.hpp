// Internal: the host parser of the WHATWG URL Standard (section 3.5, "Host
// parsing") and the host serializer (section 3.6).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vemlo::url::detail {

// Parses `input` as a host and returns its serialization (a domain, a
// dotted-decimal IPv4 address, a bracketed compressed IPv6 address, an
// opaque host or the empty host). `is_opaque` is "not special" for the URL.
// On failure the error is a short description.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

// "domain to ASCII" with beStrict = false: UTS #46 ToASCII with the flags the
// standard sets (CheckBidi, CheckJoiners, non-transitional; no hyphen, STD3 or
// DNS length checks), then the forbidden domain code point check.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

}  // namespace vemlo::url::detail
