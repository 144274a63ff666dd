#include "shell/window/script_dialog.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {

template <>
struct RefCounted<WebKitScriptDialog> {
  static WebKitScriptDialog* ref(WebKitScriptDialog* dialog) { return webkit_script_dialog_ref(dialog); }
  static void unref(WebKitScriptDialog* dialog) { webkit_script_dialog_unref(dialog); }
};

namespace {

DesktopState* state_of(GWeakRef& webview) {
  auto view = Ref<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&webview)));
  return view ? desktop_state(view.get()) : nullptr;
}

// One open dialog. The page waits until close(), which every path reaches
// exactly once: a button, Escape, the window going away.
struct Pending {
  Ref<WebKitScriptDialog> script;
  GtkEntry* entry = nullptr;        // prompt() only
  GtkToggleButton* stop = nullptr;  // "no more dialogs", once the page shows many
  GWeakRef webview{};
  bool answered = false;

  Pending(WebKitScriptDialog* dialog, WebKitWebView* view) : script(Ref<WebKitScriptDialog>::ref(dialog)) {
    g_weak_ref_init(&webview, view);
  }
  ~Pending() { g_weak_ref_clear(&webview); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  void answer(bool accepted) {
    if (answered) return;
    answered = true;
    if (DesktopState* state = state_of(webview)) state->frames.dialog_answered_us = g_get_monotonic_time();
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script.get());
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(script.get(), accepted);
    } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted && entry) {
      webkit_script_dialog_prompt_set_text(script.get(), gtk_entry_get_text(entry));
    }
    // A prompt left unanswered returns null to the page.
    webkit_script_dialog_close(script.get());
  }
};

// A dialog that comes this soon after the one before was answered is one
// of a row; the third of a row offers to stop them.
constexpr int kRow = 3;
constexpr std::int64_t kRowGapUs = 5 * G_USEC_PER_SEC;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (pending->stop && gtk_toggle_button_get_active(pending->stop)) {
    if (DesktopState* state = state_of(pending->webview)) state->frames.dialogs_blocked = true;
  }
  pending->answer(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Ctrl+W and Ctrl+Q close the window (and Ctrl+Q every window) from the
// dialog too: a page that shows one dialog after another can't keep the
// reader in it. The letter's place on the keyboard counts, as in the window.
gboolean on_dialog_key(GtkWidget* dialog, GdkEventKey* event, gpointer) {
  guint mods = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  if (mods != GDK_CONTROL_MASK) return FALSE;
  guint key = gdk_keyval_to_lower(event->keyval);
  if (key != GDK_KEY_w && key != GDK_KEY_q) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(dialog));
    guint latin = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType{}, 0, &latin, nullptr,
                                            nullptr, nullptr)) {
      key = gdk_keyval_to_lower(latin);
    }
  }
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (!parent || (key != GDK_KEY_w && key != GDK_KEY_q)) return FALSE;
  if (key == GDK_KEY_w) {
    gtk_window_close(parent);
  } else {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (!gtk_window_get_transient_for(GTK_WINDOW(item->data)) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        gtk_window_close(GTK_WINDOW(item->data));
    }
    g_list_free(windows);
  }
  return TRUE;
}

// What a stopped document's dialogs answer: cancelled, at once, except
// the leave question, which lets the reader go. The answer goes from the
// main loop, as a shown dialog's would: the engine takes no answer from
// inside its own signal.
void answer_blocked(WebKitScriptDialog* script) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* dialog = static_cast<WebKitScriptDialog*>(data);
        WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(dialog, type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);
        }
        webkit_script_dialog_close(dialog);
        return G_SOURCE_REMOVE;
      },
      webkit_script_dialog_ref(script),
      [](gpointer data) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(data)); });
}

// Whether this dialog is the third or later of a row.
bool one_of_many(PageFrames& frames) {
  const bool soon = frames.dialog_answered_us != 0 && g_get_monotonic_time() - frames.dialog_answered_us <= kRowGapUs;
  frames.dialogs_in_a_row = soon ? frames.dialogs_in_a_row + 1 : 1;
  return frames.dialogs_in_a_row >= kRow;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<Pending*>(data)->answer(false); }

// The buttons for each kind of dialog, and a prompt's field.
void add_answers(GtkDialog* dialog, Pending* pending, WebKitScriptDialog* script, WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      gtk_dialog_add_button(dialog, _("OK"), GTK_RESPONSE_ACCEPT);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      pending->entry = GTK_ENTRY(gtk_entry_new());
      const char* initial = webkit_script_dialog_prompt_get_default_text(script);
      gtk_entry_set_text(pending->entry, initial ? initial : "");
      gtk_entry_set_activates_default(pending->entry, TRUE);
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
      gtk_container_add(GTK_CONTAINER(area), GTK_WIDGET(pending->entry));
      gtk_widget_show(GTK_WIDGET(pending->entry));
      [[fallthrough]];
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      gtk_dialog_add_button(dialog, _("Cancel"), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, _("OK"), GTK_RESPONSE_ACCEPT);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      gtk_dialog_add_button(dialog, _("Stay"), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, _("Leave"), GTK_RESPONSE_ACCEPT);
      break;
  }
}

gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* script, gpointer data) {
  auto* entry = static_cast<ShellWindow*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const char* uri = webkit_web_view_get_uri(webview);
  const char* window_title = entry->window ? gtk_window_get_title(entry->window) : nullptr;
  std::string title = script_dialog_title(uri ? uri : "", window_title ? window_title : "");
  DesktopState* state = desktop_state(webview);
  bool many = false;
  if (state) {
    if (state->frames.dialogs_blocked) {
      answer_blocked(script);
      return TRUE;
    }
    // The web process names the frame that asks; one of another site than
    // the top document speaks under its own host.
    std::string origin = std::exchange(state->frames.dialog_origin, {});
    // The document shown, not one still loading.
    const std::string top = entry->shown_uri.empty() ? (uri ? uri : "") : entry->shown_uri;
    if (!origin.empty() && !same_site(origin, top)) {
      title = script_dialog_title(origin, _("A frame of another site"));
    }
    many = one_of_many(state->frames);
  }

  // What the page wrote is shown as plain text, never as markup. The leave
  // question is the shell's own words: a page can't word it.
  const bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  const char* message = leaving ? _("Leave this page?") : webkit_script_dialog_get_message(script);
  auto* dialog = GTK_DIALOG(gtk_message_dialog_new(
      entry->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      leaving ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message ? message : ""));
  if (leaving) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             _("Changes you made on it may not be saved."));
  }
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A message dialog names itself after its type ("Question") for screen
  // readers; they should hear which site asks.
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(dialog)), title.c_str());
  gtk_widget_set_direction(GTK_WIDGET(dialog), gtk_widget_get_default_direction());

  auto owned = std::make_unique<Pending>(script, webview);
  Pending* pending = owned.get();
  if (many) {
    pending->stop = GTK_TOGGLE_BUTTON(gtk_check_button_new_with_mnemonic(_("_Don't let this page show more dialogs")));
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), GTK_WIDGET(pending->stop), FALSE, FALSE, 0);
    gtk_widget_show(GTK_WIDGET(pending->stop));
  }
  add_answers(dialog, pending, script, type);
  // Enter answers yes, except where yes loses the reader's work.
  gtk_dialog_set_default_response(dialog, leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);

  // Modal in a window group of its own: the page waits for the answer, but
  // the window stays free to be closed (by the window manager, or Ctrl+W
  // from either), which takes the dialog with it.
  auto group = Ref<GtkWindowGroup>::adopt(gtk_window_group_new());
  gtk_window_group_add_window(group.get(), GTK_WINDOW(dialog));
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_dialog_key), nullptr);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  // The window may go first (destroy-with-parent): the page still gets its answer.
  connect_owned(dialog, "destroy", G_CALLBACK(on_destroy), std::move(owned));
  gtk_widget_show(GTK_WIDGET(dialog));
  if (pending->entry) gtk_widget_grab_focus(GTK_WIDGET(pending->entry));
  return TRUE;
}

}  // namespace

std::string script_dialog_title(std::string_view uri, std::string_view fallback) {
  std::string text(uri);
  auto parsed = Owned<GUri, g_uri_unref>(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return std::string(fallback);
  // Only a web address names a site; the shell's own pages (its asset scheme)
  // and about: pages speak as the window.
  const char* scheme = g_uri_get_scheme(parsed.get());
  const bool web = g_ascii_strcasecmp(scheme, "https") == 0 || g_ascii_strcasecmp(scheme, "http") == 0;
  const char* host = g_uri_get_host(parsed.get());
  // The address's own (ASCII) form of the host: a look-alike name shows as
  // the punycode it really is. No user name, password or port.
  if (web && host && *host) return host;
  return std::string(fallback);
}

void attach_script_dialogs(ShellWindow& entry) {
  g_signal_connect(entry.webview, "script-dialog", G_CALLBACK(on_script_dialog), &entry);
}

}  // namespace vemlo::shell
