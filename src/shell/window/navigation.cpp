// Where addresses go: the page's own schemes stay in the window, other
// schemes go to the desktop, new-window requests open a second window for the
// panel's own hosts and the desktop's browser for everything else.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/i18n.hpp"
#include "shell/manifest.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/question.hpp"
#include "shell/window/schemes.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {
namespace {

std::string_view scheme_of(std::string_view uri) {
  std::size_t colon = uri.find(':');
  return colon == std::string_view::npos ? std::string_view{} : uri.substr(0, colon);
}

// To the desktop, or a word above the page when nothing there takes it, so
// a click never just vanishes.
void hand_to_desktop(DesktopState& state, const std::string& uri) {
  if (open_on_desktop(state.entry->window, uri)) return;
  show_notice(
      *state.entry,
      i18n::sentence(_("No application on this computer opens “%s” addresses."), std::string(scheme_of(uri)) + ":"),
      GTK_MESSAGE_WARNING);
}

// Names the program that would open `uri` and opens it there once the
// reader says yes.
void ask_to_open(DesktopState& state, const std::string& uri) {
  std::string scheme(scheme_of(uri));
  auto app = Ref<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  if (!app) {
    std::fprintf(stderr, "no desktop handler took a %s: address: none is set for the scheme\n", scheme.c_str());
    show_notice(*state.entry, i18n::sentence(_("No application on this computer opens “%s” addresses."), scheme + ":"),
                GTK_MESSAGE_WARNING);
    return;
  }
  /* Translators: an address's scheme (such as "ssh"), then the program that opens it. */
  std::string text =
      i18n::sentence(_("Open this “%s” address with %s?"), scheme + ":", g_app_info_get_display_name(app.get()));
  // The window may be gone by the time of the answer.
  auto window = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(window.get(), state.entry->window);
  ask_in_notice(
      *state.entry,
      Question{text, _("Open"), _("Don't Open"), [window, app, uri](bool yes) {
                 auto parent = Ref<GtkWidget>::adopt(static_cast<GtkWidget*>(g_weak_ref_get(window.get())));
                 if (!yes) return;
                 GdkDisplay* display = parent ? gtk_widget_get_display(parent.get()) : gdk_display_get_default();
                 auto context = Ref<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
                 GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
                 GErrorPtr error;
                 if (!g_app_info_launch_uris(app.get(), &uris, G_APP_LAUNCH_CONTEXT(context.get()), error.out())) {
                   std::fprintf(stderr, "could not open a %s: address: %s\n", std::string(scheme_of(uri)).c_str(),
                                error ? error->message : "");
                 }
               }});
}

// An address of a scheme other than the window's own, which the user's
// click (if it counts) hands to the desktop.
void leave_window(DesktopState& state, const std::string& uri, bool user_gesture) {
  if (!user_click_counts(state, user_gesture)) return;
  switch (route_of_scheme(scheme_of(uri))) {
    case SchemeRoute::Direct:
      hand_to_desktop(state, uri);
      break;
    case SchemeRoute::Ask:
      ask_to_open(state, uri);
      break;
    default:
      break;
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  SchemeRoute route = route_of_scheme(scheme_of(uri));
  if (route == SchemeRoute::Window || route == SchemeRoute::Engine) return FALSE;

  // Other addresses never replace the page (a file dropped on a page that
  // takes no drops stays out of it too); some go to the desktop, but only
  // when the user asked: a page alone can't start desktop programs.
  webkit_policy_decision_ignore(decision);
  leave_window(*static_cast<DesktopState*>(data), uri, webkit_navigation_action_is_user_gesture(action));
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
  // The same rules as a click on a link: only the user's own click in the
  // product's page, or in a frame of its site, opens anything.
  const bool gesture = webkit_navigation_action_is_user_gesture(action);
  SchemeRoute route = route_of_scheme(scheme_of(uri));
  if (route == SchemeRoute::Window && on_product_host(*state.windows, uri)) {
    if (user_click_counts(state, gesture)) open_second_window(state, parent, uri);
  } else if (route == SchemeRoute::Window && scheme_of(uri).starts_with("http")) {
    if (user_click_counts(state, gesture)) hand_to_desktop(state, uri);
  } else {
    leave_window(state, uri, gesture);
  }
  return nullptr;
}

}  // namespace

void attach_navigation(DesktopState& state) {
  g_signal_connect(state.entry->webview, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  g_signal_connect(state.entry->webview, "create", G_CALLBACK(on_create), &state);
}

}  // namespace vemlo::shell
