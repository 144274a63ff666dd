// The Persian face through real fontconfig configurations of the test's own,
// and spell-check languages through real enchant.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "shell/reading/persian_face.hpp"
#include "shell/reading/spelling.hpp"
#include "shell/support/gobject.hpp"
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

// Noto Naskh Arabic (a subset under its own name) draws ۴ ۶ ۷ in their Urdu
// forms even for Persian; the Noto Sans Arabic subset and DejaVu Sans draw
// them in their Persian forms. Decided by shaping, so the preferred name loses.
TEST(PersianFaceFontconfig, TheFaceThatDrawsPersianDigitsWins) {
  const std::string dir = VEMLO_TEST_FONT_DIR;
  EXPECT_FALSE(face_draws_persian_digits((dir + "/naskh-urdu-digits.ttf").c_str(), 0));
  EXPECT_TRUE(face_draws_persian_digits((dir + "/sans-persian-digits.ttf").c_str(), 0));
  EXPECT_TRUE(face_draws_persian_digits((dir + "/test-naskh.ttf").c_str(), 0));  // one form of each
  EXPECT_FALSE(face_draws_persian_digits((dir + "/no-such-face.ttf").c_str(), 0));

  for (auto order : {std::initializer_list<const char*>{"naskh-urdu-digits.ttf", "sans-persian-digits.ttf"},
                     std::initializer_list<const char*>{"sans-persian-digits.ttf", "naskh-urdu-digits.ttf"}}) {
    auto both = config_with(order);
    EXPECT_EQ(persian_family_of(both.get()), "Vemlo Test Sans");
  }
  // With no other face the Urdu digits are better than a second face.
  auto alone = config_with({"naskh-urdu-digits.ttf"});
  EXPECT_EQ(persian_family_of(alone.get()), "Noto Naskh Arabic");
}

// The process's own configuration (FONTCONFIG_FILE) holds the fixtures; the
// web view's families, monospace too, follow the choice.
TEST(PersianFaceFontconfig, WebViewFamiliesAreTheChosenFace) {
  g_setenv("FONTCONFIG_FILE", VEMLO_TEST_FONTCONFIG_FILE, TRUE);
  // Web view settings read the toolkit's, which need a display.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  auto settings = std::unique_ptr<WebKitSettings, decltype(&g_object_unref)>(webkit_settings_new(), g_object_unref);
  apply_persian_face(settings.get());
  // Both faces that draw Persian digits and every letter qualify; fontconfig's order picks.
  auto chosen = installed_persian_family();
  ASSERT_TRUE(chosen == "Vemlo Test Naskh" || chosen == "Vemlo Test Sans") << chosen.value_or("(none)");
  EXPECT_EQ(webkit_settings_get_default_font_family(settings.get()), *chosen);
  EXPECT_EQ(webkit_settings_get_sans_serif_font_family(settings.get()), *chosen);
  EXPECT_EQ(webkit_settings_get_serif_font_family(settings.get()), *chosen);
  EXPECT_EQ(webkit_settings_get_monospace_font_family(settings.get()), *chosen);
}

// A private configuration directory holds a dictionary of the test's own, for a
// language the system has none of (xx_YY), found by enchant as the engine will;
// the reader's languages are that one and one without a dictionary (zz).
class SpellingEnchant : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.reset(g_dir_make_tmp("vemlo-spelling-XXXXXX", nullptr));
    ASSERT_TRUE(home_);
    std::string config = std::string(home_.get()) + "/config";
    g_setenv("HOME", home_.get(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    std::string dir = config + "/enchant/hunspell";
    ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0700), 0);
    std::ofstream(dir + "/xx_YY.aff") << "SET UTF-8\n";
    std::ofstream(dir + "/xx_YY.dic") << "1\nvemlo\n";
    g_setenv("LANGUAGE", "xx_YY:zz_ZZ", TRUE);
    g_setenv("LC_ALL", "C.UTF-8", TRUE);
  }
  void TearDown() override {
    if (!home_) return;
    GChars remove(g_strdup_printf("rm -rf '%s'", home_.get()));
    EXPECT_EQ(std::system(remove.get()), 0);
  }

  static std::vector<std::string> languages(WebKitWebContext* context) {
    const gchar* const* list = webkit_web_context_get_spell_checking_languages(context);
    if (!list) return {};
    return {list, list + g_strv_length(const_cast<gchar**>(list))};
  }

  GChars home_;
};

TEST_F(SpellingEnchant, InstalledDictionariesOnlyAndNeverAnError) {
  auto context = std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)>(webkit_web_context_new(), g_object_unref);
  enable_spell_checking(context.get());
  EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context.get()));
  auto got = languages(context.get());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "xx_YY");
  EXPECT_EQ(std::ranges::count(got, "zz_ZZ") + std::ranges::count(got, "zz"), 0);
}

// Iterates the main loop until `done` or `ms` have passed; `done` at the end.
bool spin_until(const std::function<bool()>& done, int ms) {
  const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
  while (!done() && g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

// The dictionaries are loaded when a field that asks for spell checking takes
// the focus, not before: not for the page, a button or a spellcheck="false"
// field (one with other hints for the input method, so that they do change).
TEST_F(SpellingEnchant, TurnedOnByTheFirstFieldThatAsksForIt) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  auto context = std::unique_ptr<WebKitWebContext, decltype(&g_object_unref)>(webkit_web_context_new(), g_object_unref);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  enable_spell_checking_on_first_edit(context.get(), view);
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view,
                            "<button id=button>b</button><input id=off spellcheck=false autocapitalize=characters>"
                            "<textarea id=on></textarea>",
                            "http://localhost/");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  ASSERT_TRUE(spin_until([&] { return loaded; }, 20000));
  auto on = [&] { return webkit_web_context_get_spell_checking_enabled(context.get()) != 0; };

  for (const char* id : {"button", "off"}) {
    GChars focus(g_strdup_printf("document.getElementById('%s').focus()", id));
    webkit_web_view_evaluate_javascript(view, focus.get(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(spin_until(on, 500)) << id;
    EXPECT_TRUE(languages(context.get()).empty()) << id;
  }
  webkit_web_view_evaluate_javascript(view, "document.getElementById('on').focus()", -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_TRUE(spin_until(on, 5000));
  auto got = languages(context.get());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "xx_YY");

  // A later window of the same context finds it on already.
  auto* second = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
  g_object_ref_sink(second);
  enable_spell_checking_on_first_edit(context.get(), second);
  EXPECT_EQ(g_signal_handler_find(webkit_web_view_get_input_method_context(second), G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                  nullptr, context.get()),
            0U);
  g_object_unref(second);
  gtk_widget_destroy(window);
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
