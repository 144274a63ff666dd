// Reads one JSON string per line on standard input (a domain) and writes one
// JSON object per line: {"ascii": UTS #46 ToASCII with the URL Standard's
// options, or null on error, "nfc": the domain in NFC}. Used by
// tr46_diff.mjs to compare with the tr46 package and node's normalize().

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "text/utf8.hpp"
#include "url/idna.hpp"
#include "url/nfc.hpp"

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
    out["nfc"] = vemlo::utf8::from_utf32(vemlo::url::unicode::to_nfc(vemlo::utf8::to_utf32(domain)));
    std::cout << out.dump() << '\n';
  }
  return 0;
}
