#pragma once
// The default window icon: icons/32x32.png, decoded when the program is built.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vemlo {

inline constexpr int kWindowIconWidth = 32;
inline constexpr int kWindowIconHeight = 32;
inline constexpr std::size_t kWindowIconBytes = static_cast<std::size_t>(kWindowIconWidth) * kWindowIconHeight * 4;

// 8-bit RGBA, rows top to bottom, no row padding, alpha not premultiplied.
// Always kWindowIconBytes long; the bytes live for the whole program.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace vemlo
