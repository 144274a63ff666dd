// A web process that crashes, or is ended for using too much memory, takes
// the page with it. The window loads the address again; a second crash
// within kCrashWindow shows a small page of its own rather than looping.
// Reloading the engine's error page, or that page, tries the address that
// failed again.
#include <libsoup/soup.h>

#include <string>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {
namespace {

constexpr std::int64_t kCrashWindow = 30 * G_USEC_PER_SEC;

std::string escaped(const char* text) {
  GChars out(g_markup_escape_text(text, -1));
  return out.get();
}

// Shown as a document of its own (about:blank, no script), so neither the
// placeholder page's nor the panel's rights apply to it. The reload button
// is a plain link to the address that crashed.
std::string crash_page(const std::string& address) {
  // In the reader's language, laid out in its direction.
  const char* title = _("The page stopped working");
  std::string lang = "en";
  if (std::string_view(title) != "The page stopped working") {
    std::string_view name = g_get_language_names()[0];
    lang = std::string(name.substr(0, name.find_first_of("_.@")));
  }
  const char* dir = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr";
  std::string html = "<!doctype html><html lang=\"" + escaped(lang.c_str()) + "\" dir=\"" + dir +
                     "\"><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\"><title>";
  html += escaped(title);
  html +=
      "</title><style>body{font-family:sans-serif;max-width:36em;margin:15vh auto;padding:0 1em;line-height:1.7}"
      "a.button{display:inline-block;padding:.5em 1.5em;border-radius:6px;background:#1c71d8;color:#fff;"
      "text-decoration:none}</style></head><body><h1>";
  html += escaped(title);
  html += "</h1><p>";
  html += escaped(_("The page closed unexpectedly twice in a short time. This can happen when it runs out of memory."));
  html += "</p><p><a class=\"button\" id=\"reload\" href=\"";
  html += escaped(address.c_str());
  html += "\">";
  html += escaped(_("Reload"));
  html += "</a></p></body></html>";
  return html;
}

void on_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& state = *static_cast<DesktopState*>(data);
  std::int64_t now = g_get_monotonic_time();
  bool again = state.last_crash_us != 0 && now - state.last_crash_us < kCrashWindow;
  state.last_crash_us = now;

  const char* uri = webkit_web_view_get_uri(webview);
  if (!state.showing_crash_page && uri && *uri) state.crashed_address = uri;
  if (state.crashed_address.empty()) return;
  g_printerr("the web process %s; %s\n",
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed",
             again ? "showing the crash page" : "loading the page again");
  if (again) {
    state.showing_crash_page = true;
    webkit_web_view_load_html(webview, crash_page(state.crashed_address).c_str(), nullptr);
  } else {
    state.showing_crash_page = false;
    webkit_web_view_load_uri(webview, state.crashed_address.c_str());
  }
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    state.load_committed = false;
    // The engine shows its error page as a load of its own, started after
    // load-failed; any other load leaves the failed address behind.
    if (!state.error_page_coming) state.failed_address.clear();
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  state.load_committed = true;
  state.error_page_coming = false;
  const char* uri = webkit_web_view_get_uri(webview);
  // Anything but the crash page itself ends it.
  if (state.showing_crash_page && uri && std::string_view(uri) != "about:blank") state.showing_crash_page = false;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  // A load stopped by the reader or a page, or one that failed after it
  // committed, brings no error page.
  if (state.load_committed || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (!uri || !*uri) return FALSE;
  state.failed_address = uri;
  state.error_page_coming = true;
  return FALSE;
}

// The address again, as a new load; bypassing the cache asks every cache on
// the way to check with the server (RFC 9111, section 5.2.1.4).
void load_again(WebKitWebView* webview, const std::string& address, bool bypass_cache) {
  auto request = Ref<WebKitURIRequest>::adopt(webkit_uri_request_new(address.c_str()));
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request.get()); headers && bypass_cache) {
    soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    soup_message_headers_replace(headers, "Pragma", "no-cache");
  }
  webkit_web_view_load_request(webview, request.get());
}

}  // namespace

void reload(DesktopState& state, bool bypass_cache) {
  WebKitWebView* webview = state.entry->webview;
  if (state.showing_crash_page) {
    load_again(webview, state.crashed_address, bypass_cache);
  } else if (!state.failed_address.empty()) {
    // The error page's own reload would go to the page before it.
    load_again(webview, std::string(state.failed_address), bypass_cache);
  } else if (bypass_cache) {
    webkit_web_view_reload_bypass_cache(webview);
  } else {
    webkit_web_view_reload(webview);
  }
}

void attach_recovery(DesktopState& state) {
  g_signal_connect(state.entry->webview, "web-process-terminated", G_CALLBACK(on_terminated), &state);
  g_signal_connect(state.entry->webview, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(state.entry->webview, "load-failed", G_CALLBACK(on_load_failed), &state);
}

}  // namespace vemlo::shell
