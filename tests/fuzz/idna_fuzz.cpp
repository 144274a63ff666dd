// Host processing below the URL parser. Input: a domain (bytes).
// Properties: UTS #46 ToASCII, where it succeeds, gives ASCII that it maps to
// itself; the domain's NFC is in NFC and is its own NFC; Punycode decodes
// what it encodes back to the same code points.
#include <algorithm>
#include <string>

#include "check.hpp"
#include "text/utf8.hpp"
#include "url/idna.hpp"
#include "url/nfc.hpp"
#include "url/punycode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vemlo::fuzz::check;
  const std::string_view text = vemlo::fuzz::as_text(data, size);
  if (const auto ascii = vemlo::url::idna::to_ascii(text)) {
    check(std::all_of(ascii->begin(), ascii->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
          "ToASCII gives ASCII", *ascii);
    const auto again = vemlo::url::idna::to_ascii(*ascii);
    check(again.has_value() && *again == *ascii, "ToASCII maps its result to itself", *ascii);
  }
  const std::u32string code_points = vemlo::utf8::to_utf32(text);
  const std::u32string nfc = vemlo::url::unicode::to_nfc(code_points);
  check(vemlo::url::unicode::is_nfc(nfc) && vemlo::url::unicode::to_nfc(nfc) == nfc, "NFC is its own NFC", text);
  if (const auto code = vemlo::url::punycode::encode(code_points))
    check(vemlo::url::punycode::decode(*code) == code_points, "Punycode decodes what it encodes", *code);
  (void)vemlo::url::punycode::decode(text);
  return 0;
}
