// The keys a reader expects of a browser window: zoom, find, print, back and
// forward, reload, fullscreen and close, in one table. Handled on the
// toplevel before the page sees them, and matched by the key's place on a
// Latin layout as well, so they work while a Persian layout is active.
#include <gdk/gdkkeysyms.h>

#include <iterator>
#include <string_view>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {

struct FindBar {
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  unsigned matches = 0;
  unsigned current = 0;
};

namespace {

constexpr WebKitFindOptions kFindOptions =
    static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

WebKitFindController* finder(DesktopState& state) { return webkit_web_view_get_find_controller(state.entry->webview); }

// The icons of a search entry are named after their icon files; each gets
// the name of what it does, again whenever the entry puts an icon back.
gboolean name_entry_icons(gpointer data) {
  AtkObject* entry = gtk_widget_get_accessible(GTK_WIDGET(data));
  for (gint i = 0, n = atk_object_get_n_accessible_children(entry); i < n; ++i) {
    auto icon = Ref<AtkObject>::adopt(atk_object_ref_accessible_child(entry, i));
    if (!icon) continue;
    std::string_view name = atk_object_get_name(icon.get()) ? atk_object_get_name(icon.get()) : "";
    if (name == "edit-find-symbolic") atk_object_set_name(icon.get(), _("Find in page"));
    if (name == "edit-clear-symbolic") atk_object_set_name(icon.get(), _("Clear"));
  }
  return G_SOURCE_REMOVE;
}

void name_entry_icons_later(GtkWidget* entry) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, name_entry_icons, g_object_ref(entry), g_object_unref);
}

void show_count(FindBar& find, const char* text_value) { gtk_label_set_text(GTK_LABEL(find.count), text_value); }

void update_count(FindBar& find) {
  if (find.matches == 0) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(find.entry));
    show_count(find, text && *text ? _("No matches") : "");
    return;
  }
  show_count(find, find_count_text(find.current, find.matches).c_str());
}

void on_search_changed(GtkSearchEntry* entry, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  state.find->matches = 0;
  state.find->current = 0;
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder(state));
    update_count(*state.find);
    return;
  }
  webkit_find_controller_count_matches(finder(state), text, kFindOptions, G_MAXUINT);
  webkit_find_controller_search(finder(state), text, kFindOptions, G_MAXUINT);
}

void step(DesktopState& state, bool forward) {
  FindBar& find = *state.find;
  if (find.matches == 0) return;
  if (forward) {
    webkit_find_controller_search_next(finder(state));
    find.current = find.current >= find.matches ? 1 : find.current + 1;
  } else {
    webkit_find_controller_search_previous(finder(state));
    find.current = find.current <= 1 ? find.matches : find.current - 1;
  }
  update_count(find);
}

void on_counted(WebKitFindController*, guint matches, gpointer data) {
  auto& find = *static_cast<DesktopState*>(data)->find;
  find.matches = matches;
  if (find.current == 0 && matches > 0) find.current = 1;
  update_count(find);
}

void on_found(WebKitFindController*, guint, gpointer data) {
  auto& find = *static_cast<DesktopState*>(data)->find;
  if (find.current == 0) find.current = 1;
  update_count(find);
}

void on_not_found(WebKitFindController*, gpointer data) {
  auto& find = *static_cast<DesktopState*>(data)->find;
  find.matches = 0;
  find.current = 0;
  update_count(find);
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter) {
    step(state, (event->state & GDK_SHIFT_MASK) == 0);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* icon_button(const char* icon, const char* tooltip, GCallback callback, gpointer data) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  g_signal_connect_swapped(button, "clicked", callback, data);
  return button;
}

void build_find_bar(DesktopState& state) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  auto* find = attach_owned(bar, "vemlo-find-bar", std::make_unique<FindBar>());
  find->bar = bar;
  state.find = find;
  gtk_container_set_border_width(GTK_CONTAINER(find->bar), 4);
  find->entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(find->entry), _("Find in page"));
  atk_object_set_name(gtk_widget_get_accessible(find->entry), _("Find in page"));
  gtk_entry_set_icon_tooltip_text(GTK_ENTRY(find->entry), GTK_ENTRY_ICON_SECONDARY, _("Clear"));
  for (const char* icon : {"notify::primary-icon-name", "notify::secondary-icon-name"})
    g_signal_connect(find->entry, icon,
                     G_CALLBACK(+[](GtkWidget* entry, GParamSpec*) { name_entry_icons_later(entry); }), nullptr);
  name_entry_icons_later(find->entry);
  gtk_entry_set_width_chars(GTK_ENTRY(find->entry), 30);
  find->count = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(find->bar), find->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(find->bar),
      icon_button("go-up-symbolic", _("Previous match"),
                  G_CALLBACK(+[](gpointer data) { step(*static_cast<DesktopState*>(data), false); }), &state),
      FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(find->bar),
      icon_button("go-down-symbolic", _("Next match"),
                  G_CALLBACK(+[](gpointer data) { step(*static_cast<DesktopState*>(data), true); }), &state),
      FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(find->bar), find->count, FALSE, FALSE, 6);
  gtk_box_pack_end(
      GTK_BOX(find->bar),
      icon_button("window-close-symbolic", _("Close the find bar"),
                  G_CALLBACK(+[](gpointer data) { close_find_bar(*static_cast<DesktopState*>(data)); }), &state),
      FALSE, FALSE, 0);
  g_signal_connect(find->entry, "search-changed", G_CALLBACK(on_search_changed), &state);
  g_signal_connect(find->entry, "key-press-event", G_CALLBACK(on_entry_key), &state);
  g_signal_connect(
      find->entry, "stop-search",
      G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { close_find_bar(*static_cast<DesktopState*>(data)); }), &state);
  WebKitFindController* controller = finder(state);
  g_signal_connect(controller, "counted-matches", G_CALLBACK(on_counted), &state);
  g_signal_connect(controller, "found-text", G_CALLBACK(on_found), &state);
  g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(on_not_found), &state);
  gtk_box_pack_end(state.entry->layout, find->bar, FALSE, FALSE, 0);
}

void print(DesktopState& state) {
  auto operation = Ref<WebKitPrintOperation>::adopt(webkit_print_operation_new(state.entry->webview));
  webkit_print_operation_run_dialog(operation.get(), state.entry->window);
}

void toggle_fullscreen(DesktopState& state) {
  if (state.fullscreen) {
    gtk_window_unfullscreen(state.entry->window);
  } else {
    gtk_window_fullscreen(state.entry->window);
  }
}

void close_all(DesktopState& state) {
  // The program ends when its windows are gone; each closes as the window
  // manager would close it.
  std::vector<GtkWindow*> windows;
  for (const auto& entry : state.windows->all()) windows.push_back(entry->window);
  for (GtkWindow* window : windows) gtk_window_close(window);
}

void go_back(DesktopState& state) { webkit_web_view_go_back(state.entry->webview); }
void go_forward(DesktopState& state) { webkit_web_view_go_forward(state.entry->webview); }

// Alt+arrow moves the way the reading order runs: in a right-to-left
// language the page before lies to the right.
void go_left(DesktopState& state) {
  (gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? go_forward : go_back)(state);
}
void go_right(DesktopState& state) {
  (gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? go_back : go_forward)(state);
}

// The symbols a US layout gives the keys of the main block, by evdev key
// code (X and Wayland key codes are these plus 8): the shortcuts' letters
// for a layout that has no Latin letters at all.
constexpr std::string_view kUsMainBlock[] = {
    "",  "",  "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",  "-", "=", "",  "",   // 0-15
    "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]",  "",  "",  "a", "s",  // 16-31
    "d", "f", "g", "h", "j", "k", "l", ";", "'", "`", "",  "\\", "z", "x", "c", "v",  // 32-47
    "b", "n", "m", ",", ".", "/",                                                     // 48-53
};
constexpr guint kEvdevOffset = 8;

bool latin(guint keyval) { return keyval >= 0x20 && keyval < 0x7f; }

// The symbol a shortcut is matched by. Latin letters and function keys stand
// as they are (on AZERTY, Ctrl+Q is the key that says Q); any other letter
// (Persian, Arabic, Russian...) stands for the Latin letter of another
// configured layout on that key, or else for the one a US layout has there.
guint shortcut_keyval(const GdkEventKey* event) {
  guint keyval = gdk_keyval_to_lower(event->keyval);
  if (keyval < 0x100 || (keyval >= 0xfd00 && keyval <= 0xffff)) return keyval;  // Latin-1, or a function key
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  GMemory<GdkKeymapKey> keys;
  GMemory<guint> keyvals;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, keys.out(), keyvals.out(), &count)) {
    for (gint i = 0; i < count; ++i) {
      if (keys.get()[i].level == 0 && latin(keyvals.get()[i])) return gdk_keyval_to_lower(keyvals.get()[i]);
    }
  }
  guint code = event->hardware_keycode - kEvdevOffset;
  if (event->hardware_keycode >= kEvdevOffset && code < std::size(kUsMainBlock) && !kUsMainBlock[code].empty())
    return static_cast<guchar>(kUsMainBlock[code].front());
  return keyval;
}

enum class Mods {
  none,         // no Ctrl, Alt or Shift
  alt,          // Alt alone
  ctrl,         // Ctrl alone
  ctrl_shift,   // Ctrl and Shift
  ctrl_either,  // Ctrl, with or without Shift ("+" needs Shift on many layouts)
};

struct Shortcut {
  guint keyval;  // as shortcut_keyval() gives it
  Mods mods;
  bool (*run)(DesktopState&);
};

template <void (*action)(DesktopState&)>
bool done(DesktopState& state) {
  action(state);
  return true;
}

void reload_plain(DesktopState& state) { reload(state, false); }
void reload_from_server(DesktopState& state) { reload(state, true); }
void zoom_in(DesktopState& state) { change_zoom(state, +1); }
void zoom_out(DesktopState& state) { change_zoom(state, -1); }
void zoom_reset(DesktopState& state) { change_zoom(state, 0); }
void close_window(DesktopState& state) { gtk_window_close(state.entry->window); }

constexpr Shortcut kShortcuts[] = {
    {GDK_KEY_F5, Mods::none, done<reload_plain>},
    {GDK_KEY_r, Mods::ctrl, done<reload_plain>},
    {GDK_KEY_r, Mods::ctrl_shift, done<reload_from_server>},
    {GDK_KEY_F11, Mods::none, done<toggle_fullscreen>},
    {GDK_KEY_Escape, Mods::none, close_find_bar},
    {GDK_KEY_Back, Mods::none, done<go_back>},
    {GDK_KEY_Forward, Mods::none, done<go_forward>},
    {GDK_KEY_Left, Mods::alt, done<go_left>},
    {GDK_KEY_KP_Left, Mods::alt, done<go_left>},
    {GDK_KEY_Right, Mods::alt, done<go_right>},
    {GDK_KEY_KP_Right, Mods::alt, done<go_right>},
    {GDK_KEY_plus, Mods::ctrl_either, done<zoom_in>},
    {GDK_KEY_equal, Mods::ctrl_either, done<zoom_in>},
    {GDK_KEY_KP_Add, Mods::ctrl_either, done<zoom_in>},
    {GDK_KEY_minus, Mods::ctrl_either, done<zoom_out>},
    {GDK_KEY_underscore, Mods::ctrl_either, done<zoom_out>},
    {GDK_KEY_KP_Subtract, Mods::ctrl_either, done<zoom_out>},
    {GDK_KEY_0, Mods::ctrl_either, done<zoom_reset>},
    {GDK_KEY_KP_0, Mods::ctrl_either, done<zoom_reset>},
    {GDK_KEY_KP_Insert, Mods::ctrl_either, done<zoom_reset>},
    {GDK_KEY_f, Mods::ctrl, done<show_find_bar>},
    {GDK_KEY_p, Mods::ctrl, done<print>},
    {GDK_KEY_w, Mods::ctrl, done<close_window>},
    {GDK_KEY_q, Mods::ctrl, done<close_all>},
};

bool mods_match(Mods want, bool ctrl, bool alt, bool shift) {
  switch (want) {
    case Mods::none:
      return !ctrl && !alt && !shift;
    case Mods::alt:
      return !ctrl && alt && !shift;
    case Mods::ctrl:
      return ctrl && !alt && !shift;
    case Mods::ctrl_shift:
      return ctrl && !alt && shift;
    case Mods::ctrl_either:
      return ctrl && !alt;
  }
  return false;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  guint mods = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  bool shift = (mods & GDK_SHIFT_MASK) != 0;
  bool alt = (mods & GDK_MOD1_MASK) != 0;
  // The symbol itself first (keypad and shifted symbols such as "+"), then
  // the one a Latin layout would give.
  for (guint keyval : {event->keyval, shortcut_keyval(event)}) {
    for (const Shortcut& shortcut : kShortcuts) {
      if (shortcut.keyval == keyval && mods_match(shortcut.mods, ctrl, alt, shift)) return shortcut.run(state);
    }
  }
  return FALSE;
}

// The mouse's side buttons: back and forward whatever the reading order.
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  constexpr guint kBack = 8;
  constexpr guint kForward = 9;
  if (event->type != GDK_BUTTON_PRESS || (event->button != kBack && event->button != kForward)) return FALSE;
  (event->button == kBack ? go_back : go_forward)(*static_cast<DesktopState*>(data));
  return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<DesktopState*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

}  // namespace

std::string find_count_text(unsigned current, unsigned total) {
  // Translators: the match shown, then how many there are.
  GChars text(g_strdup_printf(_("%s of %s"), i18n::digits(current).c_str(), i18n::digits(total).c_str()));
  return text.get();
}

void show_find_bar(DesktopState& state) {
  if (!state.find) build_find_bar(state);
  gtk_widget_show_all(state.find->bar);
  gtk_widget_grab_focus(state.find->entry);
  // Ctrl+F again selects what was typed, ready to be replaced.
  gtk_editable_select_region(GTK_EDITABLE(state.find->entry), 0, -1);
}

bool close_find_bar(DesktopState& state) {
  if (!state.find || !gtk_widget_get_visible(state.find->bar)) return false;
  webkit_find_controller_search_finish(finder(state));
  gtk_widget_hide(state.find->bar);
  gtk_widget_grab_focus(GTK_WIDGET(state.entry->webview));
  return true;
}

void attach_keys(DesktopState& state) {
  g_signal_connect(state.entry->window, "key-press-event", G_CALLBACK(on_key), &state);
  g_signal_connect(state.entry->window, "window-state-event", G_CALLBACK(on_window_state), &state);
  g_signal_connect(state.entry->webview, "button-press-event", G_CALLBACK(on_button), &state);
}

}  // namespace vemlo::shell
