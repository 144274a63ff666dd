// The pure half of persian_face.hpp: no fontconfig, no WebKit.
#include <algorithm>
#include <array>
#include <cctype>

#include "shell/reading/persian_face.hpp"

namespace vemlo::shell::reading {
namespace {

// The size must equal the number of points written: 26 + 11 + 1 + 6 + 10 + 1 = 55. A larger array
// would end in U+0000, which every face would then have to cover; a smaller one would not compile.
constexpr auto kPersianCodePoints = [] {
  // U+063B–U+063F are letters of other languages (Keheh with dots, Farsi Yeh
  // with marks) that common Persian faces lack; Persian needs none of them.
  std::array<char32_t, (0x063A - 0x0621 + 1) + (0x064A - 0x0640 + 1) + 1 + 6 + 10 + 1> points{};
  std::size_t n = 0;
  for (char32_t c = 0x0621; c <= 0x063A; ++c) points[n++] = c;
  for (char32_t c = 0x0640; c <= 0x064A; ++c) points[n++] = c;
  points[n++] = 0x0654;
  for (char32_t c : {U'\u067E', U'\u0686', U'\u0698', U'\u06A9', U'\u06AF', U'\u06CC'}) points[n++] = c;
  for (char32_t c = 0x06F0; c <= 0x06F9; ++c) points[n++] = c;
  points[n++] = 0x200C;
  return points;
}();

constexpr std::string_view kPreferred[] = {"Vazirmatn", "Noto Naskh Arabic", "Noto Sans Arabic", "Nazli",
                                           "DejaVu Sans"};

// Makes "Noto Sans Arabic" and "notosans arabic" the same key, "notosansarabic".
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '\t') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool covers_persian(const FamilyCoverage& family) {
  if (!family.covers) return false;
  return std::ranges::all_of(kPersianCodePoints, [&](char32_t c) { return family.covers(c); });
}

}  // namespace

std::span<const char32_t> persian_code_points() { return kPersianCodePoints; }

std::span<const std::string_view> preferred_persian_families() { return kPreferred; }

std::optional<std::string> choose_persian_family(std::span<const std::string_view> preferred,
                                                 std::span<const FamilyCoverage> installed) {
  // Coverage comes first because it is the cheaper test: persian_digits may open and shape a font
  // file, and the second pass never calls it.
  auto fits = [](const FamilyCoverage& family, bool digits) {
    if (!covers_persian(family)) return false;
    return !digits || (family.persian_digits && family.persian_digits());
  };
  // Digits outrank preference: if Vazirmatn covers Persian but fails the digit test, an unlisted
  // family that passes both wins in the first pass.
  for (bool digits : {true, false}) {
    for (std::string_view want : preferred) {
      std::string key = folded(want);
      for (const FamilyCoverage& family : installed) {
        if (folded(family.family) == key && fits(family, digits)) return family.family;
      }
    }
    // Preferred families come round again here, harmlessly: they have just failed this same test.
    for (const FamilyCoverage& family : installed) {
      if (fits(family, digits)) return family.family;
    }
  }
  return std::nullopt;
}

}  // namespace vemlo::shell::reading
