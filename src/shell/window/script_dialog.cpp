#include "shell/window/script_dialog.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {

template <>
struct RefCounted<WebKitScriptDialog> {
  static WebKitScriptDialog* ref(WebKitScriptDialog* dialog) { return webkit_script_dialog_ref(dialog); }
  static void unref(WebKitScriptDialog* dialog) { webkit_script_dialog_unref(dialog); }
};

namespace {

// One open dialog. The page waits until close(), which every path reaches
// exactly once: a button, Escape, the window going away.
struct Pending {
  Ref<WebKitScriptDialog> script;
  GtkEntry* entry = nullptr;  // prompt() only
  bool answered = false;

  void answer(bool accepted) {
    if (answered) return;
    answered = true;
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

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<Pending*>(data)->answer(false); }

gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* script, gpointer data) {
  auto* entry = static_cast<ShellWindow*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  const char* uri = webkit_web_view_get_uri(webview);
  const char* window_title = entry->window ? gtk_window_get_title(entry->window) : nullptr;
  std::string title = script_dialog_title(uri ? uri : "", window_title ? window_title : "");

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

  auto owned = std::make_unique<Pending>(Pending{Ref<WebKitScriptDialog>::ref(script)});
  Pending* pending = owned.get();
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
  // Enter answers yes, except where yes loses the reader's work.
  gtk_dialog_set_default_response(dialog, leaving ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);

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
