#include "shell/window/file_names.hpp"

#include "text/utf8.hpp"

namespace vemlo::shell {
namespace {

// Where the extension starts, or npos. A leading dot is no extension, and a
// compressed tar keeps ".tar" with its compression suffix.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.ends_with(".tar")) return dot - 4;
  return dot;
}

// Characters that show as nothing or as white space other than U+0020: the
// general categories Cf, Zl, Zp and Zs (Unicode 15 and later), and the Hangul
// fillers. "invoice.pdf\u3164\u3164.desktop" would otherwise pass for a PDF.
constexpr char32_t kInvisible[][2] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool invisible(char32_t c) {
  for (const auto& [first, last] : kInvisible) {
    if (c < first) return false;
    if (c <= last) return true;
  }
  return false;
}

// Control characters, and whatever shows as nothing or as a space other
// than U+0020 (which includes the format characters that reorder text on
// screen: a name could otherwise show "exe.pdf" for "fdp.exe").
bool is_dropped(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || invisible(c); }

// The zero-width non-joiner is part of Persian spelling ("نمونه‌ها"): it
// stays after a letter of the Arabic script, where it changes how the
// letters join, and goes anywhere else.
bool arabic_script(char32_t c) {
  return (c >= 0x0620 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool is_trimmed(char32_t c) { return c == U'.' || c == U' '; }

// The longest prefix of `text` within `limit` bytes that ends on a character boundary.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end + utf8::decode(text, end).length;
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

std::string clean_file_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

  std::u32string name;
  for (char32_t c : utf8::to_utf32(suggested)) {
    const bool joiner = c == U'\u200C' && !name.empty() && arabic_script(name.back());
    if (joiner || !is_dropped(c)) name.push_back(c);
  }
  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  std::string text = utf8::from_utf32(std::u32string_view(name).substr(first, last - first));
  if (text.empty()) return "download";

  if (text.size() > kMaxFileNameBytes) {
    std::size_t ext = extension_start(text);
    std::string_view extension = ext == std::string::npos ? std::string_view{} : std::string_view(text).substr(ext);
    if (extension.size() > kMaxFileNameBytes / 4) extension = {};
    std::string_view stem = std::string_view(text).substr(0, text.size() - extension.size());
    stem = cut(stem, kMaxFileNameBytes - extension.size());
    // The cut may have left a dot or a space at the end ("name." with the
    // extension dropped); the start is untouched and never one of those.
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.remove_suffix(1);
    text = std::string(stem) + std::string(extension);
  }
  return text;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t ext = extension_start(name);
  if (ext == std::string_view::npos) ext = name.size();
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

}  // namespace vemlo::shell
