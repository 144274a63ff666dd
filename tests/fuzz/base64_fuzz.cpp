// The installer chunk decoder against a plain decoder of the same lenient
// rules (base64.hpp), one character at a time.
#include <optional>
#include <string>

#include "check.hpp"
#include "program/update/base64.hpp"

namespace {

std::optional<std::string> plain_decode(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    // The first '=' ends the input: what follows is never looked at, even characters refused
    // before it.
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    unsigned v;
    if (c >= 'A' && c <= 'Z')
      v = static_cast<unsigned>(c - 'A');
    else if (c >= 'a' && c <= 'z')
      v = static_cast<unsigned>(c - 'a' + 26);
    else if (c >= '0' && c <= '9')
      v = static_cast<unsigned>(c - '0' + 52);
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return std::nullopt;
    // Old bits are never cleared; they shift out at the top of the unsigned value, and the mask
    // below hides the rest.
    bits = (bits << 6) | v;
    count += 6;
    if (count >= 8) {
      // "TW" is 19 and 22, so bits is 1238 with count 12; 1238 >> 4 is 77, 'M', and 4 bits wait.
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Leftover bits are dropped, so a lone "T" gives an empty string, not a refusal.
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vemlo::fuzz::as_text(data, size);
  const auto ours = vemlo::base64::decode(text);
  const auto plain = plain_decode(text);
  vemlo::fuzz::check(ours.has_value() == plain.has_value(), "accepts what the plain decoder accepts", text);
  if (ours) vemlo::fuzz::check(*ours == *plain, "decodes the same bytes", text);
  return 0;
}
