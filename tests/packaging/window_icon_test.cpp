// The window icon carried in the program is the committed 32x32 PNG, pixel for
// pixel, in the layout the shell hands to GDK (packed RGBA rows, top first).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "program/window_icon.hpp"

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
  auto operator<=>(const Rgba&) const = default;
};

std::vector<Rgba> decode_png(const char* path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path, &error);
  if (pixbuf == nullptr) {
    ADD_FAILURE() << path << ": " << (error ? error->message : "unreadable");
    g_clear_error(&error);
    return {};
  }
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), vemlo::kWindowIconWidth);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), vemlo::kWindowIconHeight);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::uint8_t* bytes = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<Rgba> pixels;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      const std::uint8_t* p = bytes + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      pixels.push_back({p[0], p[1], p[2], p[3]});
    }
  g_object_unref(pixbuf);
  return pixels;
}

std::vector<Rgba> carried() {
  auto bytes = vemlo::window_icon_rgba();
  std::vector<Rgba> pixels;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
    pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
  return pixels;
}

TEST(WindowIcon, IsThePngPixelForPixel) {
  ASSERT_EQ(vemlo::window_icon_rgba().size(), 4096u);
  const auto expected = decode_png(VEMLO_WINDOW_ICON_PNG);
  const auto actual = carried();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const auto x = i % 32, y = i / 32;
    ASSERT_EQ(actual[i], expected[i]) << "first differing pixel at x=" << x << " y=" << y;
  }
}

// Guards against a blank or misplaced emblem: transparent rounded corners, an
// opaque tile, and a drawing with several colours on it.
TEST(WindowIcon, IsARealEmblem) {
  const auto pixels = carried();
  ASSERT_EQ(pixels.size(), 1024u);
  auto at = [&](std::size_t x, std::size_t y) { return pixels[y * 32 + x]; };
  for (auto [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {31, 0}, {0, 31}, {31, 31}})
    EXPECT_EQ(at(x, y).a, 0) << "corner " << x << "," << y;
  EXPECT_EQ(at(16, 4).a, 255);
  EXPECT_EQ(at(4, 16).a, 255);
  std::set<Rgba> opaque_colours;
  for (auto p : pixels)
    if (p.a == 255) opaque_colours.insert(p);
  EXPECT_GE(opaque_colours.size(), 20u);
}

}  // namespace
