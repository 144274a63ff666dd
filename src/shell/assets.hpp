#pragma once
// Embedded assets and the lookup behind the shell's own address scheme.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"

namespace vemlo::shell {

// The scheme under which embedded assets are served: vemlo-app://localhost/<path>.
inline constexpr std::string_view kAssetScheme = "vemlo-app";
inline constexpr std::string_view kAssetOrigin = "vemlo-app://localhost";

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html"
  std::span<const std::uint8_t> bytes;  // Brotli-compressed
};

struct ServedAsset {
  std::string key;
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

// Which key serves an app-relative path: the path itself, then path + ".html",
// path + "/index.html", then "index.html". Empty when nothing matches.
std::string resolve_asset_key(std::span<const EmbeddedAsset> assets, std::string_view path);

// The MIME type for a file name's extension ("application/octet-stream" if unknown).
std::string_view mime_type_for(std::string_view name);

// Looks the path up and expands it; fails with "asset not found: <path>".
Result<ServedAsset> load_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// Expands Brotli (RFC 7932) data.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace vemlo::shell
