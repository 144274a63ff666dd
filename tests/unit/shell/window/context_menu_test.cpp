// The context menu with real engine menu items: developer items go, the
// separators they leave are tidied, and in Persian (LANGUAGE=fa, set by the
// test's registration) every kept item carries the catalogue's words and the
// engine's own action.
#include "shell/window/context_menu.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/i18n.hpp"

namespace vemlo::shell {
namespace {

using Items = std::vector<std::pair<WebKitContextMenuAction, std::string>>;

// Passes menus made of the engine's stock items through rewrite_context_menu and reads back what
// is left. engine_menu builds a flat menu with developer items between and after separators, and
// items_of turns a menu into action and label pairs that can be compared as a list. The fixture
// loads the message catalogue before the first rewrite, since the expected labels come from there.
// One test covers the flat menu and the other a menu inside a menu.
WebKitContextMenu* engine_menu() {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action :
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  // Removing the inspector item after this separator leaves two separators side by side, and
  // removing the last item leaves one at the end. Ten entries go in and six should stay: four link
  // items, one separator and Copy.
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  return menu;
}

Items items_of(WebKitContextMenu* menu) {
  Items items;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // A separator has no action of its own to report, so it gets a fixed pair that the expected
      // lists can name.
      items.emplace_back(WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, "---");
      continue;
    }
    GtkAction* action = webkit_context_menu_item_get_action(item);
    // An item without a GtkAction is listed with an empty label.
    items.emplace_back(webkit_context_menu_item_get_stock_action(item), action ? gtk_action_get_label(action) : "");
  }
  return items;
}

class ContextMenu : public testing::Test {
 protected:
  // Runs once for the suite, ahead of its tests.
  static void SetUpTestSuite() { i18n::init(VEMLO_BUILD_LOCALE_DIR); }
};

TEST_F(ContextMenu, DeveloperItemsGoAndKeptItemsSpeakTheReadersLanguage) {
  WebKitContextMenu* menu = engine_menu();
  rewrite_context_menu(menu);
  // The expected list in full; its order is checked too, as the vectors are compared element by
  // element.
  Items persian = {
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "باز کردن پیوند"},
      {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "باز کردن پیوند در پنجرهٔ تازه"},
      {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "بارگیری پروندهٔ پیوند"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "رونوشت نشانی پیوند"},
      {WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, "---"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, "رونوشت"},
  };
  const char* language = g_getenv("LANGUAGE");
  // The labels can be compared only when the test runs with LANGUAGE set to exactly "fa".
  if (!language || std::string(language) != "fa") {
    // No Persian here: the engine's labels stay, the developer items still go.
    for (auto& [action, label] : persian) {
      if (action != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) label.clear();
    }
    // Labels are emptied on both sides, so only actions, order and separators are compared. The
    // separators keep their "---" in both lists.
    Items got = items_of(menu);
    for (auto& [action, label] : got) {
      if (action != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) label.clear();
    }
    EXPECT_EQ(got, persian);
  } else {
    EXPECT_EQ(items_of(menu), persian);
  }
  g_object_unref(menu);
}

TEST_F(ContextMenu, SubmenusAreRewrittenToo) {
  WebKitContextMenu* inner = webkit_context_menu_new();
  webkit_context_menu_append(
      inner, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  // Bold is an ordinary item that must outlive the inspector item next to it, so the submenu does
  // not end up empty.
  webkit_context_menu_append(inner, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_BOLD));
  WebKitContextMenu* menu = webkit_context_menu_new();
  webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("Font", inner));
  rewrite_context_menu(menu);
  // The submenu is fetched again through the outer menu, which also shows that the item holding it
  // was kept.
  WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(webkit_context_menu_get_item_at_position(menu, 0));
  ASSERT_NE(submenu, nullptr);
  Items got = items_of(submenu);
  // The size is asserted first because got[0] would be out of bounds on an empty list.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, WEBKIT_CONTEXT_MENU_ACTION_BOLD);
  g_object_unref(menu);
}

}  // namespace
}  // namespace vemlo::shell
