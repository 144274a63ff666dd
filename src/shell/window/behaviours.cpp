#include "shell/window/behaviours.hpp"

#include <cstdio>

#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {

namespace {
constexpr const char* kStateKey = "vemlo-desktop-state";
}

DesktopState* desktop_state(WebKitWebView* webview) {
  return static_cast<DesktopState*>(g_object_get_data(G_OBJECT(webview), kStateKey));
}

void attach_desktop_behaviours(ShellWindow& entry, Windows& windows) {
  auto* state = attach_owned(entry.webview, kStateKey, std::make_unique<DesktopState>());
  state->windows = &windows;
  state->entry = &entry;
  attach_frames(*state);
  attach_navigation(*state);
  attach_where(*state);
  attach_downloads(*state);
  attach_recovery(*state);
  attach_keys(*state);
  attach_zoom(*state);
  attach_context_menu(*state);
}

bool open_on_desktop(GtkWindow* parent, const std::string& uri) {
  // GIO asks the desktop portal inside a sandbox and the default handler for
  // the scheme or file type elsewhere. Not gtk_show_uri_on_window(): it
  // launches in the background and answers success even when nothing takes
  // the address.
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  auto context = Ref<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  GErrorPtr error;
  if (g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), error.out())) return true;
  // The address itself may be private (a mail address); its scheme says enough.
  std::string scheme = uri.substr(0, uri.find(':'));
  std::fprintf(stderr, "no desktop handler took a %s: address: %s\n", scheme.c_str(),
               error ? error->message : "unknown error");
  return false;
}

}  // namespace vemlo::shell
