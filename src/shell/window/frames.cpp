// Which frame did what: the web process reports the user's activations, the
// frames' documents and the frame of each script dialog (shell/channel/
// wire.hpp); the window keeps them for the top document it shows, to tell
// the product's own page from another site's frame inside it.
#include <glib.h>
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/channel/wire.hpp"
#include "shell/manifest.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"
#include "url/url.hpp"

namespace vemlo::shell {
namespace {

// How long the engine lets a page use the user's activation (the HTML
// standard's transient activation duration, five seconds in this engine).
constexpr std::int64_t kActivationSpanUs = 5 * G_USEC_PER_SEC;

std::string site_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed || parsed->host().empty()) return {};
  std::string host(parsed->host());
  GErrorPtr error;
  const char* base = soup_tld_get_base_domain(host.c_str(), error.out());
  return std::string(parsed->scheme()) + "://" + (base ? base : host.c_str());
}

std::string top_document(const DesktopState& state) {
  const char* uri = webkit_web_view_get_uri(state.entry->webview);
  return state.entry->shown_uri.empty() ? (uri ? uri : "") : state.entry->shown_uri;
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  const char* name = webkit_user_message_get_name(message);
  const bool activation = g_strcmp0(name, wire::kActivationMessage) == 0;
  const bool frame = g_strcmp0(name, wire::kFrameMessage) == 0;
  const bool dialog = g_strcmp0(name, wire::kDialogMessage) == 0;
  if (!activation && !frame && !dialog) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return TRUE;
  const char* origin = nullptr;
  g_variant_get(parameters, "(&s)", &origin);
  PageFrames& frames = state.frames;
  if (activation) {
    frames.last_activation_foreign = !same_site(origin, top_document(state));
    if (frames.last_activation_foreign) frames.foreign_activation_us = g_get_monotonic_time();
  } else if (frame) {
    if (!on_product_host(*state.windows, origin)) frames.foreign_frame = true;
  } else {
    frames.dialog_origin = origin;
  }
  return TRUE;
}

// A new top document starts with what the web process tells of it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& state = *static_cast<DesktopState*>(data);
  state.frames = PageFrames{};
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  static_cast<DesktopState*>(data)->frames.context_menu_us = g_get_monotonic_time();
  return FALSE;
}

}  // namespace

bool on_product_host(const Windows& windows, std::string_view uri) {
  auto address = url::Url::parse(uri);
  if (!address || address->scheme() != "https") return false;
  for (const auto& [command, rules] : windows.manifest().access_rules.allowed()) {
    for (const AccessRule& rule : rules) {
      if (rule.remote && rule.remote->pattern && rule.remote->pattern->test(*address) == url::UrlPatternMatch::yes)
        return true;
    }
  }
  return false;
}

bool same_site(std::string_view a, std::string_view b) {
  std::string first = site_of(a);
  return !first.empty() && first == site_of(b);
}

bool user_click_counts(const DesktopState& state, bool user_gesture) {
  const std::int64_t now = g_get_monotonic_time();
  const PageFrames& frames = state.frames;
  // The engine marks its context menu's actions as no gesture of the page's.
  const bool menu = frames.context_menu_us != 0 && now - frames.context_menu_us <= kActivationSpanUs;
  if ((!user_gesture && !menu) || frames.last_activation_foreign) return false;
  return frames.foreign_activation_us == 0 || now - frames.foreign_activation_us > kActivationSpanUs;
}

bool download_from_product(const DesktopState& state) {
  std::string top = top_document(state);
  const bool own_page = top.starts_with(std::string(kAssetScheme) + ":") || on_product_host(*state.windows, top);
  return own_page && !state.frames.foreign_frame && user_click_counts(state, true);
}

void attach_frames(DesktopState& state) {
  g_signal_connect(state.entry->webview, "context-menu", G_CALLBACK(on_context_menu), &state);
  g_signal_connect(state.entry->webview, "user-message-received", G_CALLBACK(on_message), &state);
  g_signal_connect(state.entry->webview, "load-changed", G_CALLBACK(on_load_changed), &state);
}

}  // namespace vemlo::shell
