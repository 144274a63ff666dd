// The keys a reader expects of a browser window: zoom, find, print, back and
// forward, reload, fullscreen and close. Handled on the toplevel before the
// page sees them, and matched by the key's place on a Latin layout as well,
// so they work while a Persian layout is active.
#include <gdk/gdkkeysyms.h>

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

void show_count(FindBar& find, const char* text_value) { gtk_label_set_text(GTK_LABEL(find.count), text_value); }

void update_count(FindBar& find) {
  if (find.matches == 0) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(find.entry));
    show_count(find, text && *text ? _("No matches") : "");
    return;
  }
  // Translators: the match shown, then how many there are.
  GChars text(g_strdup_printf(_("%u of %u"), find.current, find.matches));
  show_count(find, text.get());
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

// The key's symbol on the first Latin layout that has the key, for layouts
// (Persian, Arabic, Russian...) whose letters carry no shortcut.
guint latin_keyval(const GdkEventKey* event) {
  guint keyval = gdk_keyval_to_lower(event->keyval);
  if (keyval < 0x100 || keyval >= 0xfd00) return keyval;  // Latin-1, or a function key
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  GMemory<GdkKeymapKey> keys;
  GMemory<guint> keyvals;
  gint count = 0;
  guint found = keyval;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, keys.out(), keyvals.out(), &count)) {
    for (gint i = 0; i < count; ++i) {
      if (keys.get()[i].level == 0 && keyvals.get()[i] >= 0x20 && keyvals.get()[i] < 0x7f) {
        found = gdk_keyval_to_lower(keyvals.get()[i]);
        break;
      }
    }
  }
  return found;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  WebKitWebView* webview = state.entry->webview;
  guint mods = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
  bool shift = (mods & GDK_SHIFT_MASK) != 0;
  bool alt = (mods & GDK_MOD1_MASK) != 0;
  guint key = latin_keyval(event);

  if (!ctrl && !alt && !shift) {
    switch (event->keyval) {
      case GDK_KEY_F5:
        reload(state, false);
        return TRUE;
      case GDK_KEY_F11:
        toggle_fullscreen(state);
        return TRUE;
      case GDK_KEY_Escape:
        return close_find_bar(state);
      case GDK_KEY_Back:
        webkit_web_view_go_back(webview);
        return TRUE;
      case GDK_KEY_Forward:
        webkit_web_view_go_forward(webview);
        return TRUE;
      default:
        break;
    }
  }
  if (!ctrl && alt && !shift) {
    if (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left) {
      webkit_web_view_go_back(webview);
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Right || event->keyval == GDK_KEY_KP_Right) {
      webkit_web_view_go_forward(webview);
      return TRUE;
    }
  }
  if (ctrl && !alt) {
    // Zoom keys: "+" needs Shift on many layouts, so Shift doesn't matter here.
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        change_zoom(state, +1);
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        change_zoom(state, -1);
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
      case GDK_KEY_KP_Insert:
        change_zoom(state, 0);
        return TRUE;
      default:
        break;
    }
    if (key == GDK_KEY_r) {
      reload(state, shift);
      return TRUE;
    }
    if (!shift) {
      switch (key) {
        case GDK_KEY_f:
          show_find_bar(state);
          return TRUE;
        case GDK_KEY_p:
          print(state);
          return TRUE;
        case GDK_KEY_w:
          gtk_window_close(state.entry->window);
          return TRUE;
        case GDK_KEY_q:
          close_all(state);
          return TRUE;
        case GDK_KEY_equal:
          change_zoom(state, +1);
          return TRUE;
        case GDK_KEY_minus:
          change_zoom(state, -1);
          return TRUE;
        case GDK_KEY_0:
          change_zoom(state, 0);
          return TRUE;
        default:
          break;
      }
    }
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<DesktopState*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

}  // namespace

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
}

}  // namespace vemlo::shell
