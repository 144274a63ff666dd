/*
 * Turns a request path into a served file: the path is decoded and matched to a key in the
 * embedded table, the key's Brotli bytes are expanded, and its extension picks the MIME type.
 * load_asset runs these steps in that order and returns an error if the lookup or the expansion
 * fails. No state is kept between calls, so every request expands its asset afresh.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace vemlo::shell {
namespace {

// The result points into the memory behind the span, so it is usable only while that memory lives.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view key) {
  auto it = std::ranges::find(assets, key, &EmbeddedAsset::key);
  return it == assets.end() ? nullptr : &*it;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as the URL Standard defines it: malformed escapes stay as they are.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both hex digits must lie inside the input: in "a%4" the test fails and the percent sign is
    // copied as it stands.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Decoded output is not scanned again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

std::string resolve_asset_key(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // "/docs/" and "/docs" thus try the same keys: "/docs", "/docs.html", "/docs/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view rel = decoded;
  if (rel.empty()) {
    rel = "index.html";
  } else if (rel.starts_with('/')) {
    rel.remove_prefix(1);
  }
  const std::string base = "/" + std::string(rel);
  // The order decides which key wins. The last candidate answers unknown paths with the start
  // page, so the result is empty only if the table has no "/index.html".
  for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (find(assets, key)) return key;
  }
  return {};
}

std::string_view mime_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".webp", "image/webp"},
  }};
  for (auto [ext, type] : kTypes) {
    // The comparison is case-sensitive, so "A.PNG" gets the fallback type.
    if (name.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("out of memory");
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> buffer{};
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  BrotliDecoderResult result;
  do {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // next_out marks the end of what this round wrote, so a partly filled buffer adds only its
    // fresh bytes.
    out.insert(out.end(), buffer.data(), next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Truncated input ends here too: the decoder then asks for more input, which is not success.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt brotli data");
  return out;
}

Result<ServedAsset> load_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  std::string key = resolve_asset_key(assets, path);
  const EmbeddedAsset* asset = key.empty() ? nullptr : find(assets, key);
  if (!asset) return fail("asset not found: " + std::string(path));
  auto body = brotli_decompress(asset->bytes);
  if (!body) return std::unexpected(body.error());
  return ServedAsset{key, std::string(mime_type_for(key)), std::move(*body)};
}

}  // namespace vemlo::shell
