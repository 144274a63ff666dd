// The page's context menu: no developer items, and every item the engine
// offers works through the window's own paths (new windows and downloads go
// where navigation.cpp and downloads.cpp send them). Where the catalogue has
// the reader's language, the engine's English labels give way to it; the
// items keep the engine's own actions. The program's own items (its hook)
// come last.
#include "shell/window/context_menu.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::embedded {
extern const unsigned char shell_selection_js[];
extern const std::size_t shell_selection_js_size;
}  // namespace vemlo::embedded

namespace vemlo::shell {
namespace {

// Pairs a stock action with its English text. The text is the lookup key for the catalogue, so a
// changed wording needs the same change there.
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
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, N_("Insert Unicode Control Character")},
};

// Items the engine offers beyond the API's actions, known by their English
// label (mnemonic marks left out). A new item can't take over the engine's
// action, so each gets one of the shell's own: inserting its character, or
// copying the link.
struct EngineItem {
  // Serves twice: engine_item() compares it with what the engine shows, and the catalogue is
  // searched with it. Rewording it would stop the item from being recognised.
  const char* label;
  const char* inserts;  // UTF-8; null for the link with a highlight
};
constexpr EngineItem kEngineItems[] = {
    {N_("Copy Link with Highlight"), nullptr},
    // Translators: the control characters of the "Insert Unicode Control
    // Character" submenu; the abbreviation stays as it is.
    {N_("LRM Left-to-right mark"), "\u200E"},
    {N_("RLM Right-to-left mark"), "\u200F"},
    {N_("LRE Left-to-right embedding"), "\u202A"},
    {N_("RLE Right-to-left embedding"), "\u202B"},
    {N_("LRO Left-to-right override"), "\u202D"},
    {N_("RLO Right-to-left override"), "\u202E"},
    {N_("PDF Pop directional formatting"), "\u202C"},
    {N_("ZWS Zero width space"), "\u200B"},
    {N_("ZWJ Zero width joiner"), "\u200D"},
    {N_("ZWNJ Zero width non-joiner"), "\u200C"},
};

// Returns null both for an action outside the table and for one without a translation; the caller
// then leaves the engine's item as it is.
const char* translated_label(WebKitContextMenuAction action) {
  for (const Label& label : kLabels) {
    if (label.action != action) continue;
    const char* text = _(label.text);
    // gettext returns the very pointer it was given when it finds no entry. Comparing addresses
    // therefore tells a missing translation from one that happens to read the same as the English.
    return text == label.text ? nullptr : text;
  }
  return nullptr;
}

// The engine's label of an item: only its deprecated GtkAction tells.
std::string engine_label(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::string out;
  // Underscores mark mnemonics, so "Copy _Link with Highlight" becomes "Copy Link with Highlight"
  // and can equal a table entry. A missing label gives an empty string, which matches none.
  for (const char* c = label ? label : ""; *c; ++c) {
    if (*c != '_') out += *c;
  }
  return out;
}

// The match is exact and against English, so an item the engine already shows in another language
// is not recognised and keeps its own label. The result points into a constant table, so callers
// may keep it without owning it.
const EngineItem* engine_item(WebKitContextMenuItem* item) {
  std::string label = engine_label(item);
  for (const EngineItem& known : kEngineItems) {
    if (label == known.label) return &known;
  }
  return nullptr;
}

// Declared ahead for on_engine_item(); the definition stands further down, in the same unnamed
// namespace opened again.
void with_selection(WebKitWebView* webview, std::function<void(const PageSelection&)> then);

struct EngineItemAction {
  // A counted reference, so the view still exists when the item is chosen, however long the menu
  // stays open.
  Ref<WebKitWebView> webview;  // none in a menu of no web view
  const EngineItem* item;
};

void on_engine_item(GSimpleAction*, GVariant*, gpointer data) {
  const auto& chosen = *static_cast<const EngineItemAction*>(data);
  if (!chosen.webview) return;
  if (chosen.item->inserts) {
    webkit_web_view_execute_editing_command_with_argument(chosen.webview.get(), "InsertText", chosen.item->inserts);
    return;
  }
  // The selection arrives later, once the script has answered. The lambda captures nothing,
  // because the menu and the data behind `chosen` may be gone by then.
  with_selection(chosen.webview.get(), [](const PageSelection& selection) {
    std::string link = text_fragment_link(selection.address, selection.text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), link.c_str(), static_cast<gint>(link.size()));
  });
}

// The engine's item in the reader's words, doing the same, or null.
WebKitContextMenuItem* translated_engine_item(WebKitContextMenuItem* item, WebKitWebView* webview) {
  const EngineItem* known = engine_item(item);
  if (!known) return nullptr;
  const char* label = _(known->label);
  if (label == known->label) return nullptr;
  auto action = Ref<GSimpleAction>::adopt(g_simple_action_new("vemlo-engine-item", nullptr));
  // The connection owns the EngineItemAction and deletes it when the handler is disconnected,
  // which happens at the latest when the action is finalised. The menu item holds its own
  // reference to the action, so dropping the local one on return doesn't end it.
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(on_engine_item),
      new EngineItemAction{webview ? Ref<WebKitWebView>::ref(webview) : Ref<WebKitWebView>(), known},
      [](gpointer data, GClosure*) { delete static_cast<EngineItemAction*>(data); }, GConnectFlags{});
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label, nullptr);
}

bool developer_item(WebKitContextMenuAction action) { return action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT; }

// Keeps a separator only between two items. From separator, Copy, separator, separator, Paste,
// separator, the loop leaves Copy, separator, Paste, separator, and the check after it takes the
// last one away.
void tidy(WebKitContextMenu* menu) {
  // Leading, trailing and doubled separators left where items went.
  bool last_was_separator = true;
  // Removing an item changes the menu's own list, so the walk goes over a copy.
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
  // n is unsigned: without this test an empty menu would make n - 1 wrap round. One check is
  // enough, as the loop has left no two separators in a row.
  if (n > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

}  // namespace

// Splits the selection into words at any run of white space and quotes them in a text fragment.
// Nine words "a b c d e f g h i" give "#:~:text=a%20b%20c%20d,f%20g%20h%20i", a start and an end
// with the middle left out. Beyond eight words the two groups of four can't overlap.
std::string text_fragment_link(std::string_view address, std::string_view selected) {
  constexpr std::size_t kWholeUpTo = 8;  // words quoted whole; longer ones by their ends
  constexpr std::size_t kEnds = 4;       // words at each end of a longer one
  std::vector<std::string> words;
  // The loop steps with g_utf8_next_char(), which needs valid UTF-8; invalid bytes are replaced
  // here first.
  GChars normal(g_utf8_make_valid(selected.data(), static_cast<gssize>(selected.size())));
  for (const gchar* p = normal.get(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_isspace(g_utf8_get_char(p))) {
      // An empty string at the back stands for a word about to begin. Further spaces find it there
      // and add nothing, and leading spaces add nothing while the list is empty.
      if (!words.empty() && !words.back().empty()) words.emplace_back();
      continue;
    }
    if (words.empty()) words.emplace_back();
    words.back().append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  // White space at the end of the selection opened a word that never came.
  if (!words.empty() && words.back().empty()) words.pop_back();
  // An existing fragment is dropped, since an address has just one: "a/b#c" becomes "a/b". Without
  // a '#', find() gives npos and the whole address is kept.
  std::string base(address.substr(0, address.find('#')));
  if (words.empty()) return base;
  // Percent-encoded, "-" "," "&" included: they separate a directive's parts.
  auto encoded = [](std::size_t from, std::size_t to, const std::vector<std::string>& all) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += (i > from ? " " : "") + all[i];
    // With no extra characters allowed, GLib escapes everything but letters, digits and "-", ".",
    // "_", "~". The hyphen is thus left for the loop below, which can't damage an escape, as those
    // hold just "%" and hex digits.
    GChars out(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    std::string result;
    for (const char* c = out.get(); *c; ++c) result += *c == '-' ? std::string("%2D") : std::string(1, *c);
    return result;
  };
  // The comma between the two ends is added after encoding and stays a plain separator, while a
  // comma inside the selected text has become "%2C".
  std::string directive = words.size() <= kWholeUpTo
                              ? encoded(0, words.size(), words)
                              : encoded(0, kEnds, words) + "," + encoded(words.size() - kEnds, words.size(), words);
  return base + "#:~:text=" + directive;
}

// Works on the menu in place and calls itself for submenus, so nested items are translated and
// tidied before their parent is replaced. Items without a replacement stay untouched.
void rewrite_context_menu(WebKitContextMenu* menu, WebKitWebView* webview) {
  // Items are removed and inserted during the walk, so it follows a copy of the list; replacements
  // aren't in the copy and aren't visited again.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (developer_item(action)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    if (submenu) rewrite_context_menu(submenu, webview);
    // Same place, same action (or submenu), the reader's words.
    WebKitContextMenuItem* replacement = nullptr;
    // CUSTOM means the API has no stock action for the item, so its label is all there is to go
    // by. A custom item with a submenu keeps its label, though the submenu's contents have been
    // handled above.
    if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
      if (!submenu) replacement = translated_engine_item(item, webview);
    } else if (const char* label = translated_label(action); label && submenu) {
      // WebKit doesn't accept a submenu that still belongs to another item, so it is detached from
      // the old one first. The extra reference keeps it alive while it belongs to neither.
      g_object_ref(submenu);
      webkit_context_menu_item_set_submenu(item, nullptr);
      replacement = webkit_context_menu_item_new_with_submenu(label, submenu);
      g_object_unref(submenu);
    } else if (label) {
      replacement = webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    }
    if (!replacement) continue;
    // Looked up in the live menu, as earlier removals may have shifted it from its place in the
    // copy. With the item at 2, the replacement goes in at 2, the old one moves to 3 and is then
    // removed.
    gint position = g_list_index(webkit_context_menu_get_items(menu), item);
    webkit_context_menu_insert(menu, replacement, position);
    webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Comes last, because the removals above are what can leave separators without a neighbour.
  tidy(menu);
}

namespace {

// What a chosen program item needs later: the view to read from, held by reference, and the hook's
// item. The signal connection owns it.
struct ProgramItem {
  Ref<WebKitWebView> webview;
  ContextMenuItem item;
};

void on_selection(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the function that with_selection() put on the heap, so it is freed on return
  // whatever the script did.
  std::unique_ptr<std::function<void(const PageSelection&)>> then(
      static_cast<std::function<void(const PageSelection&)>*>(data));
  GErrorPtr error;
  // A failed script gives a null value. The callback still runs, with a PageSelection left as
  // constructed, so it can't tell a failure from an empty answer.
  auto value =
      Ref<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  PageSelection selection;
  if (value && jsc_value_is_object(value.get())) {
    for (auto [name, field] : {std::pair{"text", &selection.text}, std::pair{"lang", &selection.lang},
                               std::pair{"address", &selection.address}}) {
      auto property = Ref<JSCValue>::adopt(jsc_value_object_get_property(value.get(), name));
      // A property that is missing or not a string leaves its field alone and doesn't affect the
      // others.
      if (property && jsc_value_is_string(property.get())) *field = GChars(jsc_value_to_string(property.get())).get();
    }
  }
  (*then)(selection);
}

// Reads the selection in a script world of the shell's own, which neither
// the page's scripts nor its rights reach, then calls `then` with it.
void with_selection(WebKitWebView* webview, std::function<void(const PageSelection&)> then) {
  // Copied from the embedded bytes once, on first use; the length is given, so no closing NUL is
  // needed.
  static const std::string script(reinterpret_cast<const char*>(embedded::shell_selection_js),
                                  embedded::shell_selection_js_size);
  webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()), "vemlo-reading",
                                      nullptr, nullptr, on_selection,
                                      new std::function<void(const PageSelection&)>(std::move(then)));
}

void on_program_item(GSimpleAction*, GVariant*, gpointer data) {
  const auto& chosen = *static_cast<const ProgramItem*>(data);
  if (!chosen.item.activate) return;
  // An item that doesn't ask for the selection runs at once, without a script. Otherwise its
  // function is copied, since this ProgramItem may be deleted with the menu before the answer
  // comes.
  if (!chosen.item.wants_selection) {
    chosen.item.activate(PageSelection{});
    return;
  }
  with_selection(chosen.webview.get(), chosen.item.activate);
}

// Asks the hook anew for each menu, so its items can depend on whether something is selected. With
// no hook or no items it leaves before adding a separator.
void add_program_items(DesktopState& state, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  const ContextMenuHook& hook = state.windows->context_menu_hook();
  if (!hook) return;
  ContextMenuRequest request;
  request.has_selection = webkit_hit_test_result_context_is_selection(hit) != 0;
  std::vector<ContextMenuItem> items = hook(request);
  if (items.empty()) return;
  // A separator is wanted only when something stands above it; the rewritten menu can be empty.
  if (webkit_context_menu_get_n_items(menu) > 0)
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  for (ContextMenuItem& item : items) {
    auto action = Ref<GSimpleAction>::adopt(g_simple_action_new("vemlo-program-item", nullptr));
    // Copied now, because the next statement moves the item away and the label is needed after
    // that.
    std::string label = item.label;
    auto* chosen = new ProgramItem{Ref<WebKitWebView>::ref(state.entry->webview), std::move(item)};
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(on_program_item), chosen,
        [](gpointer data, GClosure*) { delete static_cast<ProgramItem*>(data); }, GConnectFlags{});
    webkit_context_menu_append(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(), nullptr));
  }
}

gboolean on_context_menu(WebKitWebView* webview, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  // Rewriting comes first, so that the program's items are neither matched against the engine's
  // labels nor tidied.
  rewrite_context_menu(menu, webview);
  add_program_items(*static_cast<DesktopState*>(data), menu, hit);
  // FALSE lets WebKit show the menu as changed here; TRUE would keep it from appearing.
  return FALSE;
}

}  // namespace

void attach_context_menu(DesktopState& state) {
  // The handler gets a plain pointer, so the state has to last as long as the view can emit this
  // signal. attach_desktop_behaviours() ties it to that same view.
  g_signal_connect(state.entry->webview, "context-menu", G_CALLBACK(on_context_menu), &state);
}

}  // namespace vemlo::shell
