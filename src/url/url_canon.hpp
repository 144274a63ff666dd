// Internal: entry points into the basic URL parser used by URL patterns
// (URL Pattern Standard, section 4.1 "Encoding callbacks"), plus scheme
// facts shared by both libraries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace vemlo::url::detail {

bool is_special_scheme(std::string_view scheme) noexcept;
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// Each takes the text of one component (UTF-8) and returns it canonicalized,
// or an error where the standard throws a TypeError.
std::expected<std::string, Error> canonicalize_protocol(std::string_view value);
std::string canonicalize_username(std::string_view value);
std::string canonicalize_password(std::string_view value);
std::expected<std::string, Error> canonicalize_hostname(std::string_view value);
std::expected<std::string, Error> canonicalize_ipv6_hostname(std::string_view value);
std::expected<std::string, Error> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol);
std::string canonicalize_pathname(std::string_view value);
std::string canonicalize_opaque_pathname(std::string_view value);
std::string canonicalize_search(std::string_view value);
std::string canonicalize_hash(std::string_view value);

}  // namespace vemlo::url::detail
