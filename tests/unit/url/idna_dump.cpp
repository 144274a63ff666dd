// Reads one JSON string per line on standard input (a domain) and writes one
// JSON object per line: {"ascii": UTS #46 ToASCII with the URL Standard's
// options, or null on error, "nfc": the domain in NFC}. Used by
// tr46_diff.mjs to compare with the tr46 package and node's normalize().

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "url/idna.hpp"
#include "url/nfc.hpp"

namespace {

std::u32string utf32(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

int main() {
  using nlohmann::json;
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const std::string domain = json::parse(line).get<std::string>();
    json out;
    const auto ascii = vemlo::url::idna::to_ascii(domain);
    out["ascii"] = ascii ? json(*ascii) : json(nullptr);
    out["nfc"] = utf8(vemlo::url::unicode::to_nfc(utf32(domain)));
    std::cout << out.dump() << '\n';
  }
  return 0;
}
