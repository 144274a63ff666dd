// Where addresses go: the page's own schemes stay in the window, other
// schemes go to the desktop, new-window requests open a second window for the
// panel's own hosts and the desktop's browser for everything else.
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/i18n.hpp"
#include "shell/manifest.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/window.hpp"
#include "shell/window/windows.hpp"
#include "url/url.hpp"

namespace vemlo::shell {
namespace {

std::string_view scheme_of(std::string_view uri) {
  std::size_t colon = uri.find(':');
  return colon == std::string_view::npos ? std::string_view{} : uri.substr(0, colon);
}

bool shown_in_window(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == kAssetScheme;
}

// Schemes that name something on this machine or run in the page: never
// handed to a desktop program on a page's say-so.
bool local_scheme(std::string_view scheme) {
  return scheme == "file" || scheme == "data" || scheme == "blob" || scheme == "javascript" || scheme == "about" ||
         scheme == "resource" || scheme == "filesystem" || scheme.empty();
}

// An https address that some rule of the access tables names: the product's
// own sites, where the user is signed in.
bool admitted_host(const Windows& windows, std::string_view uri) {
  auto address = url::Url::parse(uri);
  if (!address || address->scheme() != "https") return false;
  for (const auto& [command, rules] : windows.manifest().access_rules.allowed()) {
    for (const AccessRule& rule : rules) {
      if (rule.remote && rule.remote->pattern && rule.remote->pattern->test(*address)) return true;
    }
  }
  return false;
}

// To the desktop, or a word above the page when nothing there takes it, so
// a click never just vanishes.
void hand_to_desktop(DesktopState& state, const std::string& uri) {
  if (open_on_desktop(state.entry->window, uri)) return;
  GChars text(g_strdup_printf(_("No application on this computer opens “%s:” addresses."),
                              std::string(scheme_of(uri)).c_str()));
  show_notice(*state.entry, text.get(), GTK_MESSAGE_WARNING);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view scheme = scheme_of(uri);
  if (shown_in_window(scheme)) return FALSE;
  if (scheme == "about" || scheme == "data" || scheme == "blob") return FALSE;  // the engine's own documents

  // A file dropped on a page that takes no drops would replace the page with
  // the file; the page stays instead. Other schemes go to the desktop, but
  // only when the user asked: a page alone can't start desktop programs.
  webkit_policy_decision_ignore(decision);
  if (!local_scheme(scheme) && webkit_navigation_action_is_user_gesture(action)) {
    hand_to_desktop(*static_cast<DesktopState*>(data), uri);
  }
  return TRUE;
}

void on_title_changed(WebKitWebView* webview, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(webview);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(webview))), title);
}

unsigned next_window_number = 2;

// A second window of the program for a page of the product's own hosts: the
// same web context (so the same website data and sign-in), a label of its own
// (the access rules admit "main" alone), and its own web process. The engine's
// related views can't be used here: their script messages reach the opener's
// channel and would be answered as the main window's.
void open_second_window(DesktopState& state, GtkWindow* parent, const std::string& uri) {
  WindowOptions options;
  options.label = "window-" + std::to_string(next_window_number++);
  options.content = WebAddress{uri};
  options.title = gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "";
  options.inner_size = Size{1024, 768};
  options.min_inner_size = Size{480, 360};
  std::string label = options.label;
  if (auto made = state.windows->open(std::move(options)); !made) {
    std::fprintf(stderr, "could not open a second window: %s\n", made.error().message.c_str());
    return;
  }
  ShellWindow* second = state.windows->find(label);
  if (!second) return;
  g_signal_connect(second->webview, "notify::title", G_CALLBACK(on_title_changed), nullptr);
  // The opener's window takes its new windows with it, so closing the main
  // window still ends the program.
  g_signal_connect_object(parent, "destroy", G_CALLBACK(gtk_widget_destroy), second->window, G_CONNECT_SWAPPED);
}

// window.open(), target=_blank and "Open Link in New Window". The answer to
// the page is always "no window of the engine's": null from window.open().
GtkWidget* on_create(WebKitWebView* webview, WebKitNavigationAction* action, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(webview)));
  if (admitted_host(*state.windows, uri)) {
    open_second_window(state, parent, uri);
  } else if (!local_scheme(scheme_of(uri))) {
    hand_to_desktop(state, uri);
  }
  return nullptr;
}

}  // namespace

void attach_navigation(DesktopState& state) {
  g_signal_connect(state.entry->webview, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(state.entry->webview, "create", G_CALLBACK(on_create), &state);
}

}  // namespace vemlo::shell
