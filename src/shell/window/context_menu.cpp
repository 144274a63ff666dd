// The page's context menu: no developer items, and every item the engine
// offers works through the window's own paths (new windows and downloads go
// where navigation.cpp and downloads.cpp send them). Where the catalogue has
// the reader's language, the engine's English labels give way to it; the
// items keep the engine's own actions.
#include "shell/window/context_menu.hpp"

#include <string_view>

#include "shell/i18n.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {
namespace {

struct Label {
  WebKitContextMenuAction action;
  const char* text;
};

// Items whose label depends on state (play/pause, show/hide) are left as
// the engine words them.
constexpr Label kLabels[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, N_("Open Link")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, N_("Open Link in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, N_("Download Linked File")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, N_("Copy Link Address")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, N_("Open Image in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, N_("Save Image As")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, N_("Copy Image")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, N_("Copy Image Address")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, N_("Open Frame in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, N_("Back")},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, N_("Forward")},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, N_("Stop")},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, N_("Reload")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, N_("Copy")},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, N_("Cut")},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, N_("Paste")},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, N_("Paste as Plain Text")},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, N_("Delete")},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, N_("Select All")},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, N_("No Guesses Found")},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, N_("Ignore Spelling")},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, N_("Learn Spelling")},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, N_("Ignore Grammar")},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, N_("Bold")},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, N_("Italic")},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, N_("Underline")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, N_("Open Video in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, N_("Open Audio in New Window")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, N_("Copy Video Link Address")},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, N_("Copy Audio Link Address")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, N_("Download Video")},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, N_("Download Audio")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, N_("Play")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, N_("Pause")},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, N_("Mute")},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, N_("Enter Video Fullscreen")},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, N_("Insert Emoji")},
};

const char* translated_label(WebKitContextMenuAction action) {
  for (const Label& label : kLabels) {
    if (label.action != action) continue;
    const char* text = _(label.text);
    return text == label.text ? nullptr : text;
  }
  return nullptr;
}

bool developer_item(WebKitContextMenuAction action) { return action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT; }

void tidy(WebKitContextMenu* menu) {
  // Leading, trailing and doubled separators left where items went.
  bool last_was_separator = true;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && last_was_separator)
      webkit_context_menu_remove(menu, item);
    else
      last_was_separator = separator;
  }
  g_list_free(items);
  guint n = webkit_context_menu_get_n_items(menu);
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

}  // namespace

void rewrite_context_menu(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (developer_item(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      rewrite_context_menu(submenu);
      continue;
    }
    const char* label = translated_label(action);
    if (!label) continue;
    // Same place, same action, the reader's words.
    gint position = g_list_index(webkit_context_menu_get_items(menu), item);
    webkit_context_menu_insert(menu, webkit_context_menu_item_new_from_stock_action_with_label(action, label),
                               position);
    webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  tidy(menu);
}

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  rewrite_context_menu(menu);
  return FALSE;
}

}  // namespace

void attach_context_menu(DesktopState& state) {
  g_signal_connect(state.entry->webview, "context-menu", G_CALLBACK(on_context_menu), &state);
}

}  // namespace vemlo::shell
