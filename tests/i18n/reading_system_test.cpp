// The Persian face through real fontconfig configurations of the test's own,
// and spell-check languages through real enchant.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "shell/gobject.hpp"
#include "shell/reading/persian_face.hpp"
#include "shell/reading/spelling.hpp"
#include "shell/window/script_dialog.hpp"

namespace vemlo::shell::reading {
namespace {

struct ConfigFree {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// A configuration holding only the given fixture faces (tests/i18n/fonts).
std::unique_ptr<FcConfig, ConfigFree> config_with(std::initializer_list<const char*> fonts) {
  std::unique_ptr<FcConfig, ConfigFree> config(FcConfigCreate());
  for (const char* font : fonts) {
    std::string path = std::string(VEMLO_TEST_FONT_DIR) + "/" + font;
    EXPECT_TRUE(FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(path.c_str()))) << path;
  }
  return config;
}

TEST(PersianFaceFontconfig, TheFaceThatCoversTheEzafeWins) {
  // The trap is named like the first preferred family but lacks U+0654.
  auto both = config_with({"trap-no-hamza-above.ttf", "test-naskh.ttf"});
  EXPECT_EQ(persian_family_of(both.get()), "Vemlo Test Naskh");
  auto trap = config_with({"trap-no-hamza-above.ttf"});
  EXPECT_EQ(persian_family_of(trap.get()), std::nullopt);
  auto good = config_with({"test-naskh.ttf"});
  EXPECT_EQ(persian_family_of(good.get()), "Vemlo Test Naskh");
}

// The process's own configuration (FONTCONFIG_FILE) holds both fixtures; the
// web view's families follow the choice.
TEST(PersianFaceFontconfig, WebViewFamiliesAreTheChosenFace) {
  g_setenv("FONTCONFIG_FILE", VEMLO_TEST_FONTCONFIG_FILE, TRUE);
  // Web view settings read the toolkit's, which need a display.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  auto settings = std::unique_ptr<WebKitSettings, decltype(&g_object_unref)>(webkit_settings_new(), g_object_unref);
  apply_persian_face(settings.get());
  EXPECT_STREQ(webkit_settings_get_default_font_family(settings.get()), "Vemlo Test Naskh");
  EXPECT_STREQ(webkit_settings_get_sans_serif_font_family(settings.get()), "Vemlo Test Naskh");
  EXPECT_STREQ(webkit_settings_get_serif_font_family(settings.get()), "Vemlo Test Naskh");
  // Monospace text is left to its own face.
  EXPECT_STRNE(webkit_settings_get_monospace_font_family(settings.get()), "Vemlo Test Naskh");
}

// A private configuration directory holds a dictionary of the test's own, for a
// language the system has none of: enchant finds it there as the engine will.
TEST(SpellingEnchant, InstalledDictionariesOnlyAndNeverAnError) {
  GChars home(g_dir_make_tmp("vemlo-spelling-XXXXXX", nullptr));
  ASSERT_TRUE(home);
  std::string config = std::string(home.get()) + "/config";
  g_setenv("HOME", home.get(), TRUE);
  g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
  std::string dir = config + "/enchant/hunspell";
  ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0700), 0);
  std::ofstream(dir + "/xx_YY.aff") << "SET UTF-8\n";
  std::ofstream(dir + "/xx_YY.dic") << "1\nvemlo\n";

  // A locale with a dictionary, one without (zz), and the fixed fa and en_US.
  g_setenv("LANGUAGE", "xx_YY:zz_ZZ", TRUE);
  g_setenv("LC_ALL", "C.UTF-8", TRUE);
  auto context = std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)>(webkit_web_context_new(), g_object_unref);
  enable_spell_checking(context.get());
  EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context.get()));
  const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context.get());
  ASSERT_NE(languages, nullptr);
  std::vector<std::string> got(languages, languages + g_strv_length(const_cast<gchar**>(languages)));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "xx_YY");
  EXPECT_EQ(std::ranges::count(got, "zz_ZZ") + std::ranges::count(got, "zz"), 0);
  GChars remove(g_strdup_printf("rm -rf '%s'", home.get()));
  EXPECT_EQ(std::system(remove.get()), 0);
}

}  // namespace
}  // namespace vemlo::shell::reading

namespace vemlo::shell {
namespace {

// Script dialogs are titled with the site that asks; nothing else of the
// address (credentials, port, path) reaches the title.
TEST(ScriptDialog, TitleIsTheHostOfAWebAddress) {
  struct Case {
    const char* uri;
    const char* title;
  };
  const Case cases[] = {
      {"https://app.vemlo.ir/app/legislation?standalone=1", "app.vemlo.ir"},
      {"http://127.0.0.1:8080/x", "127.0.0.1"},
      {"https://user:secret@evil.test:8443/", "evil.test"},
      {"https://xn--mgbh0fb.xn--mgba3a4f16a/", "xn--mgbh0fb.xn--mgba3a4f16a"},
      {"vemlo-app://localhost/index.html", "window"},
      {"about:blank", "window"},
      {"file:///etc/passwd", "window"},
      {"", "window"},
      {"not an address", "window"},
  };
  for (const Case& c : cases) EXPECT_EQ(script_dialog_title(c.uri, "window"), c.title) << c.uri;
}

}  // namespace
}  // namespace vemlo::shell
