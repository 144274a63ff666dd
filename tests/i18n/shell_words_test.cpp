// The shell's own words in the reader's language: sentences that carry a file
// name laid out in the reader's order (through pango, as labels lay them
// out), numbers in the locale's digits, and no English item left in a
// Persian context menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/context_menu.hpp"
#include "shell/window/desktop.hpp"

namespace vemlo::shell {
namespace {

// `text` laid out by pango with a left-to-right context, as a widget's would
// be before the text has its say; x_of() gives where a part of it starts.
struct Laid {
  explicit Laid(const std::string& words)
      : text(words),
        fonts(Ref<PangoFontMap>::adopt(pango_cairo_font_map_new())),
        context(Ref<PangoContext>::adopt(pango_font_map_create_context(fonts.get()))) {
    pango_context_set_base_dir(context.get(), PANGO_DIRECTION_LTR);
    layout = Ref<PangoLayout>::adopt(pango_layout_new(context.get()));
    pango_layout_set_text(layout.get(), text.c_str(), -1);
  }
  // The last occurrence of `part`.
  int x_of(std::string_view part) const {
    auto at = text.rfind(part);
    EXPECT_NE(at, std::string::npos) << part;
    PangoRectangle rect;
    pango_layout_index_to_pos(layout.get(), static_cast<int>(at), &rect);
    return rect.width < 0 ? rect.x + rect.width : rect.x;  // its left edge
  }
  std::string text;
  Ref<PangoFontMap> fonts;
  Ref<PangoContext> context;
  Ref<PangoLayout> layout;
};

// «qanun.txt» در Downloads ذخیره شد. read from the right: the file name
// first, the full stop at the far left; the name itself left to right.
TEST(ShellWords, ASentenceWithAFileNameReadsInTheReadersOrder) {
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  const char* persian = "«%s» در %s ذخیره شد.";
  Laid laid(i18n::sentence(persian, "qanun.txt", "Downloads"));
  const int name = laid.x_of("qanun"), txt = laid.x_of("txt"), in = laid.x_of("در"), folder = laid.x_of("Downloads"),
            saved = laid.x_of("ذخیره"), stop = laid.x_of(".");
  EXPECT_EQ(pango_layout_get_line_readonly(laid.layout.get(), 0)->resolved_dir, PANGO_DIRECTION_RTL);
  EXPECT_GT(name, in);
  EXPECT_GT(in, folder);
  EXPECT_GT(folder, saved);
  EXPECT_GT(saved, stop);
  EXPECT_LT(name, txt);

  // Without it the first letter, a Latin one, decides: the full stop ends up
  // at the right, after the name.
  GChars plain(g_strdup_printf(persian, "qanun.txt", "Downloads"));
  Laid wrong(plain.get());
  EXPECT_GT(wrong.x_of("شد."), wrong.x_of("qanun"));

  // In a left-to-right language the sentence stays left to right, with a
  // right-to-left name kept whole inside it.
  gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
  Laid english(i18n::sentence("Downloaded “%s” to %s.", "قانون ۱.txt", "Downloads"));
  EXPECT_EQ(pango_layout_get_line_readonly(english.layout.get(), 0)->resolved_dir, PANGO_DIRECTION_LTR);
  EXPECT_LT(english.x_of("Downloaded"), english.x_of("قانون"));
  EXPECT_LT(english.x_of("قانون"), english.x_of(" to "));
}

// A locale of its own (generated when the system lacks it) and the build's
// catalogue, as the program finds them.
class InLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.reset(g_dir_make_tmp("vemlo-words-XXXXXX", nullptr));
    ASSERT_TRUE(dir_);
    GChars make(g_strdup_printf("localedef -i fa_IR -f UTF-8 '%s/fa_IR.UTF-8' >/dev/null 2>&1", dir_.get()));
    ASSERT_EQ(std::system(make.get()), 0) << "cannot generate fa_IR.UTF-8 (package locales)";
    g_setenv("LOCPATH", dir_.get(), TRUE);
  }
  void TearDown() override {
    if (!dir_) return;
    GChars remove(g_strdup_printf("rm -rf '%s'", dir_.get()));
    EXPECT_EQ(std::system(remove.get()), 0);
    std::setlocale(LC_ALL, "C.UTF-8");
  }
  static void use(const char* locale, const char* language) {
    g_setenv("LC_ALL", locale, TRUE);
    g_setenv("LANGUAGE", language, TRUE);
    i18n::init(VEMLO_TEST_LOCALE_DIR);
  }
  GChars dir_;
};

TEST_F(InLocale, TheFindCountInTheLocalesDigits) {
  struct Case {
    const char* locale;
    const char* language;
    const char* want;
  };
  const Case cases[] = {
      {"fa_IR.UTF-8", "fa", "۳ از ۴۴"},
      {"C.UTF-8", "", "3 of 44"},
      {"C.UTF-8", "fa", "3 از 44"},  // Persian words, but a locale of Latin digits
  };
  for (const Case& c : cases) {
    use(c.locale, c.language);
    EXPECT_EQ(find_count_text(3, 44), c.want) << c.locale << " " << c.language;
  }
  use("fa_IR.UTF-8", "fa");
  EXPECT_EQ(i18n::digits(1403), "۱۴۰۳");
}

bool has_arabic_script(const std::string& text) {
  for (const gchar* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_get_script(g_utf8_get_char(p)) == G_UNICODE_SCRIPT_ARABIC) return true;
  }
  return false;
}

std::string label_of(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  return action && gtk_action_get_label(action) ? gtk_action_get_label(action) : "";
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Every item the engine can put in a menu, built as the engine builds it:
// none may reach a Persian reader in English. The few the shell leaves as
// they are say why.
TEST_F(InLocale, NoStockItemReachesAPersianMenuInEnglish) {
  use("C.UTF-8", "fa");
  const std::vector<WebKitContextMenuAction> left_alone = {
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,         // the guessed word itself
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,        // taken out
      WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,  // worded by the state of the controls
      WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,      // a check item; relabelled it would lose its mark
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,          // the toolkit's own submenu
      WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,              // offered on other platforms only
      WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
  };
  auto menu = Ref<WebKitContextMenu>::adopt(webkit_context_menu_new());
  for (int action = WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK; action <= WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT;
       ++action) {
    auto stock = static_cast<WebKitContextMenuAction>(action);
    if (std::ranges::find(left_alone, stock) != left_alone.end()) continue;
    webkit_context_menu_append(menu.get(), webkit_context_menu_item_new_from_stock_action(stock));
  }
  rewrite_context_menu(menu.get());
  int checked = 0;
  for (GList* it = webkit_context_menu_get_items(menu.get()); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    ++checked;
    EXPECT_TRUE(has_arabic_script(label_of(item)))
        << "action " << webkit_context_menu_item_get_stock_action(item) << ": «" << label_of(item) << "»";
  }
  EXPECT_EQ(checked, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT - static_cast<int>(left_alone.size()));
}

// The link "Copy Link with Highlight" copies in the reader's language.
TEST(ShellWords, LinkWithHighlightPointsAtTheSelection) {
  struct Case {
    const char* address;
    const char* selected;
    const char* want;
  };
  const Case cases[] = {
      {"https://a.ir/law?id=1#top", "Article 12", "https://a.ir/law?id=1#:~:text=Article%2012"},
      {"https://a.ir/", "a-b, c&d", "https://a.ir/#:~:text=a%2Db%2C%20c%26d"},
      {"https://a.ir/", "  مادهٔ\n ۱  ", "https://a.ir/#:~:text=%D9%85%D8%A7%D8%AF%D9%87%D9%94%20%DB%B1"},
      {"https://a.ir/", "one two three four five six seven eight nine ten",
       "https://a.ir/#:~:text=one%20two%20three%20four,seven%20eight%20nine%20ten"},
      {"https://a.ir/p#x", " \n ", "https://a.ir/p"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_fragment_link(c.address, c.selected), c.want) << c.selected;
}

}  // namespace
}  // namespace vemlo::shell
