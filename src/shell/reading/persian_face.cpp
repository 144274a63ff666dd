/*
 * Asks fontconfig for the installed families in its order for Persian text, lets
 * choose_persian_family pick one, and writes the pick into WebKit's font settings. Each family
 * carries two callbacks, a charset test and a HarfBuzz shaping test, so a font file is opened only
 * when the choice asks about its digits. The result sits in one static shared future: its first
 * caller decides whether the work runs on a thread of its own or inside the first get(). The early
 * look-up therefore has to come before the first installed_persian_family() to gain anything.
 */
#include "shell/reading/persian_face.hpp"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace vemlo::shell::reading {
namespace {

struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct CharSetFree {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
using CharSetPtr = std::shared_ptr<FcCharSet>;

// Every installed family, in fontconfig's order of preference for Persian
// sans-serif text, each with the charset of its upright face nearest regular
// weight: the face a page's body text is drawn in.
std::vector<FamilyCoverage> installed_families(FcConfig* config) {
  std::vector<FamilyCoverage> families;
  // An empty list, here and below, ends as no choice, and apply_persian_face then leaves the
  // settings as they were.
  if (!FcInit()) return families;
  std::unique_ptr<FcPattern, PatternFree> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=fa")));
  if (!pattern) return families;
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off. With it on, fontconfig drops fonts that add no characters to those
  // before them, so a complete Persian family could vanish behind an earlier one.
  std::unique_ptr<FcFontSet, FontSetFree> set(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!set) return families;

  struct Best {
    std::size_t index;
    int distance;
    CharSetPtr charset;
    std::string file;
    int face = 0;
  };
  // Holds the best face so far per family name; its index is the family's place in the result, so
  // a better face found later changes the face but not the order.
  std::map<std::string, Best> best;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* family = nullptr;
    FcCharSet* charset = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    int slant = FC_SLANT_ROMAN;
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    // Lower is better. Weights span far less than 1000, so an upright face beats a slanted one:
    // upright bold gives 200 - 80 = 120, regular italic 1000. A slant or weight that can't be read
    // counts as upright regular.
    int distance = (slant == FC_SLANT_ROMAN ? 0 : 1000) + std::abs(weight - FC_WEIGHT_REGULAR);
    FcChar8* file = nullptr;
    int face = 0;
    FcPatternGetString(font, FC_FILE, 0, &file);
    FcPatternGetInteger(font, FC_INDEX, 0, &face);
    std::string path = file ? reinterpret_cast<const char*>(file) : "";
    std::string name(reinterpret_cast<const char*>(family));
    auto it = best.find(name);
    if (it == best.end()) {
      // The charset belongs to the pattern, which goes with the font set on return. The copy holds
      // a reference of its own, for the callbacks that outlive both.
      best.emplace(name,
                   Best{families.size(), distance, CharSetPtr(FcCharSetCopy(charset), CharSetFree{}), path, face});
      families.push_back({name, {}, {}});
    } else if (distance < it->second.distance) {
      it->second.distance = distance;
      it->second.charset = CharSetPtr(FcCharSetCopy(charset), CharSetFree{});
      it->second.file = path;
      it->second.face = face;
    }
  }
  // The callbacks are set only now that each family's face is final. They capture by value because
  // this map ends with the function.
  for (auto& [name, face] : best) {
    families[face.index].covers = [charset = face.charset](char32_t c) {
      return FcCharSetHasChar(charset.get(), static_cast<FcChar32>(c)) == FcTrue;
    };
    families[face.index].persian_digits = [file = face.file, index = face.face] {
      return !file.empty() && face_draws_persian_digits(file.c_str(), index);
    };
  }
  return families;
}

struct BlobFree {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceFree {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontFree {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferFree {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// The glyph `font` draws for `c` alone in Arabic script and `language`.
hb_codepoint_t shaped(hb_font_t* font, char32_t c, const char* language) {
  std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
  const auto point = static_cast<hb_codepoint_t>(c);
  hb_buffer_add_codepoints(buffer.get(), &point, 1, 0, 1);
  hb_buffer_set_script(buffer.get(), HB_SCRIPT_ARABIC);
  hb_buffer_set_direction(buffer.get(), HB_DIRECTION_RTL);
  hb_buffer_set_language(buffer.get(), hb_language_from_string(language, -1));
  hb_shape(font, buffer.get(), nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
  // Glyph 0 is the missing glyph, so callers read a result of several glyphs, or none, as a
  // failure.
  return count == 1 ? glyphs[0].codepoint : 0;
}

}  // namespace

bool face_draws_persian_digits(const char* file, int index) {
  std::unique_ptr<hb_blob_t, BlobFree> blob(hb_blob_create_from_file_or_fail(file));
  if (!blob) return false;
  std::unique_ptr<hb_face_t, FaceFree> face(hb_face_create(blob.get(), static_cast<unsigned>(index)));
  std::unique_ptr<hb_font_t, FontFree> font(hb_font_create(face.get()));
  // With the nominal glyph 10, fa 25 and ur 10 pass (two forms), as do fa 10 and ur 10 (one form);
  // fa 25 and ur 25 fail.
  for (char32_t digit : {U'\u06F4', U'\u06F6', U'\u06F7'}) {
    hb_codepoint_t own = 0;
    if (!hb_font_get_nominal_glyph(font.get(), static_cast<hb_codepoint_t>(digit), &own)) return false;
    const hb_codepoint_t persian = shaped(font.get(), digit, "fa");
    const hb_codepoint_t urdu = shaped(font.get(), digit, "ur");
    if (persian == 0) return false;
    if (persian == urdu && persian != own) return false;  // one substitute for both: not the Persian form
  }
  return true;
}

std::optional<std::string> persian_family_of(FcConfig* config) {
  auto families = installed_families(config);
  return choose_persian_family(preferred_persian_families(), families);
}

namespace {

std::shared_future<std::optional<std::string>> look_up(std::launch how) {
  // Initialised once, even with concurrent callers; `how` counts only in the call that does it,
  // and later calls share that future.
  static const std::shared_future<std::optional<std::string>> chosen =
      std::async(how, [] { return persian_family_of(nullptr); }).share();
  return chosen;
}

}  // namespace

// The returned copy can be dropped without waiting, because the static still holds the shared
// state; the last owner of an async future would block until the thread finished.
void look_up_persian_family_early() { look_up(std::launch::async); }

// Deferred matters only when no early look-up ran: the search then happens on the calling thread,
// inside get().
std::optional<std::string> installed_persian_family() { return look_up(std::launch::deferred).get(); }

void apply_persian_face(WebKitSettings* settings) {
  auto family = installed_persian_family();
  if (!family) return;
  webkit_settings_set_default_font_family(settings, family->c_str());
  webkit_settings_set_sans_serif_font_family(settings, family->c_str());
  webkit_settings_set_serif_font_family(settings, family->c_str());
  webkit_settings_set_monospace_font_family(settings, family->c_str());
}

}  // namespace vemlo::shell::reading
