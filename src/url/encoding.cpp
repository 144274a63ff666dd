/*
 * Decides byte by byte what a URL component must escape, writes and reads %XX sequences, and hands
 * UTF-8 work on to the utf8 functions. append_percent_encoded asks in_encode_set about each byte,
 * and no state is kept between calls. percent_decode can produce arbitrary bytes, so a caller that
 * needs text must repair the result afterwards, as parse_host does.
 */
#include "url/encoding.hpp"

#include "text/utf8.hpp"

namespace vemlo::url::detail {

bool in_encode_set(unsigned char b, EncodeSet set) noexcept {
  if (b < 0x20 || b > 0x7E) return true;  // C0 controls, DEL and non-ASCII
  const char c = static_cast<char>(b);
  // The order of the cases matters: component tests its own characters, then falls through to
  // those of userinfo and path. So '$' is escaped under component only, '/' under userinfo too,
  // and '?' under path as well.
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::special_query:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::component:
      if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
      [[fallthrough]];
    case EncodeSet::path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
  }
  return true;
}

void append_percent_encoded(std::string_view input, EncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : input) {
    const auto b = static_cast<unsigned char>(ch);
    // '%' itself is in the component set only: there "%41" becomes "%2541", while under the other
    // sets existing escapes pass through unchanged.
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += ch;
    }
  }
}

namespace {
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a final "%4" is copied as it stands. Decoded
    // output is not scanned again: "%2541" gives "%41".
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
        continue;
      }
    }
    out += input[i];
  }
  return out;
}

void append_utf8(char32_t cp, std::string& out) { utf8::append(out, cp); }

bool is_well_formed_utf8(std::string_view input) noexcept { return utf8::is_valid(input); }

std::string to_well_formed_utf8(std::string_view input) { return utf8::to_valid(input); }

std::u32string utf8_to_utf32(std::string_view input) { return utf8::to_utf32(input); }

std::string utf32_to_utf8(std::u32string_view input) { return utf8::from_utf32(input); }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace vemlo::url::detail
