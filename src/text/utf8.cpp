#include "text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vemlo::utf8 {

Decoded decode(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // Sequence length and the range of the second byte (Table 3-7); the range
  // is what rules out overlongs, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};  // a continuation byte, C0, C1 or F5..FF: never part of a sequence
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {kReplacement, k, false};
    const auto byte = static_cast<unsigned char>(text[at + k]);
    if (byte < low || byte > high) return {kReplacement, k, false};  // the byte starts what follows
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (byte & 0x3Fu);
  }
  return {cp, length, true};
}

bool is_valid(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Runs of ASCII, eight bytes at a time: most text is mostly ASCII.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i == n) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(text, i);
    if (!d.well_formed) return false;
    i += d.length;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_valid(std::string_view text) {
  if (is_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode(text, i);
    if (d.well_formed)
      out.append(text.substr(i, d.length));
    else
      append(out, kReplacement);
    i += d.length;
  }
  return out;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  // At most one code point per byte.
  out.resize_and_overwrite(text.size(), [text](char32_t* p, std::size_t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        p[n++] = byte;
        ++i;
        continue;
      }
      const Decoded d = decode(text, i);
      p[n++] = d.code_point;
      i += d.length;
    }
    return n;
  });
  return out;
}

std::string from_utf32(std::u32string_view text) {
  std::string out;
  // At most four bytes per code point.
  out.resize_and_overwrite(text.size() * 4, [text](char* p, std::size_t) {
    std::size_t n = 0;
    for (char32_t cp : text) {
      if (cp < 0x80) {
        p[n++] = static_cast<char>(cp);
        continue;
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
      if (cp < 0x800) {
        p[n++] = static_cast<char>(0xC0 | (cp >> 6));
      } else if (cp < 0x10000) {
        p[n++] = static_cast<char>(0xE0 | (cp >> 12));
        p[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      } else {
        p[n++] = static_cast<char>(0xF0 | (cp >> 18));
        p[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        p[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      p[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return n;
  });
  return out;
}

std::size_t from_utf16(std::u16string_view units, char* out) noexcept {
  using Units = std::uint16_t __attribute__((vector_size(32)));
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  char* const start = out;
  const char16_t* in = units.data();
  const char16_t* const end = in + units.size();
  while (in < end) {
    while (end - in >= 16) {
      Units block;
      std::memcpy(&block, in, sizeof block);
      std::uint64_t lanes[4];
      std::memcpy(lanes, &block, sizeof lanes);
      if (((lanes[0] | lanes[1] | lanes[2] | lanes[3]) & 0xFF80FF80FF80FF80u) != 0) break;
      const Bytes ascii = __builtin_convertvector(block, Bytes);
      std::memcpy(out, &ascii, sizeof ascii);
      in += 16;
      out += 16;
    }
    if (in == end) break;
    char32_t cp = *in++;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*in++ - 0xDC00u);
      } else {
        cp = kReplacement;
      }
    }
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace vemlo::utf8
