#pragma once
// One face for Persian text: a page that names no fonts of its own gets the
// first installed family that draws every Persian letter and mark, so a word
// such as «نمونهٔ» never ends in a second face with another size and baseline,
// and that draws the digits ۴ ۶ ۷ in their Persian forms: law texts are full
// of article numbers and dates, and in the Urdu forms ۷ reads as "∠".
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitSettings WebKitSettings;
typedef struct _FcConfig FcConfig;

namespace vemlo::shell::reading {

// The letters and marks a Persian face must hold: the Arabic letters Persian
// uses (U+0621–U+063A, U+0640–U+064A), hamza above (U+0654, the ezafe of «هٔ»),
// پ چ ژ ک گ ی, the Persian digits and the zero-width non-joiner.
std::span<const char32_t> persian_code_points();

// Families tried first, best first.
std::span<const std::string_view> preferred_persian_families();

struct FamilyCoverage {
  std::string family;
  std::function<bool(char32_t)> covers;
  // Whether the face draws U+06F4, U+06F6 and U+06F7 in their Persian forms
  // (asked only of families that cover Persian); none: it doesn't.
  std::function<bool()> persian_digits;
};

// Of `installed` (in the system's order of preference), among the families
// that cover every Persian code point: the first in `preferred` order that
// draws Persian digits, else the first other one that does, else the first
// in `preferred` order, else the first other one; nothing when none covers.
// Names compare as fontconfig compares them: ignoring case and blanks.
std::optional<std::string> choose_persian_family(std::span<const std::string_view> preferred,
                                                 std::span<const FamilyCoverage> installed);

// The choice over the families `config` knows (null: the current configuration).
std::optional<std::string> persian_family_of(FcConfig* config);

// persian_family_of(the current configuration), looked up once per process.
std::optional<std::string> installed_persian_family();

// Starts that look-up on a thread of its own, so that loading fontconfig's
// configuration (some 5 ms) overlaps the toolkit's start instead of delaying
// the first web view; installed_persian_family() then waits for it. Call after
// the toolkit has set up the locale and its display (both touch the process's
// locale and environment, which fontconfig reads as it starts).
void look_up_persian_family_early();

// Whether the face in `file` (face `index` of it) draws ۴ ۶ ۷ in their
// Persian forms, as HarfBuzz shapes them: in Arabic script with the language
// "fa", each gives a glyph of its own that differs from the one for "ur" (a
// face with both forms), or that is the code point's own glyph for both (a
// face with one form, which for these code points is the Persian one).
bool face_draws_persian_digits(const char* file, int index);

// Sets the standard, sans-serif, serif and monospace families of `settings`
// to the installed Persian family, so text fields draw in it too; leaves them
// alone when there is none.
void apply_persian_face(WebKitSettings* settings);

}  // namespace vemlo::shell::reading
