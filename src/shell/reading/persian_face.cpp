#include "shell/reading/persian_face.hpp"

#include <fontconfig/fontconfig.h>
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
  if (!FcInit()) return families;
  std::unique_ptr<FcPattern, PatternFree> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=fa")));
  if (!pattern) return families;
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetFree> set(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!set) return families;

  struct Best {
    std::size_t index;
    int distance;
    CharSetPtr charset;
  };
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
    int distance = (slant == FC_SLANT_ROMAN ? 0 : 1000) + std::abs(weight - FC_WEIGHT_REGULAR);
    std::string name(reinterpret_cast<const char*>(family));
    auto it = best.find(name);
    if (it == best.end()) {
      best.emplace(name, Best{families.size(), distance, CharSetPtr(FcCharSetCopy(charset), CharSetFree{})});
      families.push_back({name, {}});
    } else if (distance < it->second.distance) {
      it->second.distance = distance;
      it->second.charset = CharSetPtr(FcCharSetCopy(charset), CharSetFree{});
    }
  }
  for (auto& [name, face] : best) {
    families[face.index].covers = [charset = face.charset](char32_t c) {
      return FcCharSetHasChar(charset.get(), static_cast<FcChar32>(c)) == FcTrue;
    };
  }
  return families;
}

}  // namespace

std::optional<std::string> persian_family_of(FcConfig* config) {
  auto families = installed_families(config);
  return choose_persian_family(preferred_persian_families(), families);
}

namespace {

std::shared_future<std::optional<std::string>> look_up(std::launch how) {
  static const std::shared_future<std::optional<std::string>> chosen =
      std::async(how, [] { return persian_family_of(nullptr); }).share();
  return chosen;
}

}  // namespace

void look_up_persian_family_early() { look_up(std::launch::async); }

std::optional<std::string> installed_persian_family() { return look_up(std::launch::deferred).get(); }

void apply_persian_face(WebKitSettings* settings) {
  auto family = installed_persian_family();
  if (!family) return;
  webkit_settings_set_default_font_family(settings, family->c_str());
  webkit_settings_set_sans_serif_font_family(settings, family->c_str());
  webkit_settings_set_serif_font_family(settings, family->c_str());
}

}  // namespace vemlo::shell::reading
