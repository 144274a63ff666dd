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

bool is_space(char32_t c) {
  return c == U' ' || c == U'\u00A0' || c == U'\u3000' || (c >= U'\u2000' && c <= U'\u200B');
}

// Control characters, and the format characters that reorder text on screen
// (a name could otherwise show "exe.pdf" for "fdp.exe").
bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= U'\u202A' && c <= U'\u202E') ||
         (c >= U'\u2066' && c <= U'\u2069') || c == U'\u200E' || c == U'\u200F' || c == U'\u061C';
}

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
    if (!is_dropped(c)) name.push_back(c);
  }
  while (!name.empty() && (name.front() == U'.' || is_space(name.front()))) name.erase(0, 1);
  while (!name.empty() && (name.back() == U'.' || is_space(name.back()))) name.pop_back();
  std::string text = utf8::from_utf32(name);
  if (text.empty()) return "download";

  if (text.size() > kMaxFileNameBytes) {
    std::size_t ext = extension_start(text);
    std::string_view extension = ext == std::string::npos ? std::string_view{} : std::string_view(text).substr(ext);
    if (extension.size() > kMaxFileNameBytes / 4) extension = {};
    std::string_view stem = std::string_view(text).substr(0, text.size() - extension.size());
    text = std::string(cut(stem, kMaxFileNameBytes - extension.size())) + std::string(extension);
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
