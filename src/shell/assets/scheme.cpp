/*
 * Answers web page requests for the shell's embedded assets and decides which navigations may
 * reach them. The scheme is registered on a web context, after which serve_asset handles each
 * request from the manifest. For a guarded window, on_decide_policy checks navigations against two
 * fields of the ShellWindow: the address the shell announced and the address now shown.
 * expect_asset_load must therefore come before the load it announces.
 */
#include "shell/assets/scheme.hpp"

#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/shell_window.hpp"
#include "url/url.hpp"

namespace vemlo::shell {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* manifest = static_cast<const Manifest*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_asset(manifest->assets, path ? path : "");
  if (!asset) {
    // Every load_asset failure, corrupt data included, reaches WebKit as "not found"; only the
    // message tells them apart.
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // Only the body is moved out, so mime_type is still valid below, while the length must come from
  // bytes.
  auto bytes = bytes_owning(std::move(asset->body));
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = Ref<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool is_asset_address(const char* address) {
  auto parsed = url::Url::parse(address ? address : "");
  return parsed && parsed->scheme() == kAssetScheme;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Returning FALSE leaves the decision to WebKit's default handling; TRUE says it has been dealt
  // with here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* entry = static_cast<ShellWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!is_asset_address(target)) return FALSE;
  if (!entry->expected_asset_load.empty() && entry->expected_asset_load == target) {
    // An announcement admits one navigation; a second one to the same address needs a new call.
    entry->expected_asset_load.clear();
    return FALSE;
  }
  if (is_asset_address(entry->shown_uri.c_str())) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void guard_asset_scheme(ShellWindow& entry) {
  // The handler keeps a pointer to entry, so entry must stay at its address while the signal is
  // connected.
  g_signal_connect(entry.webview, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
}

// The address is compared as exact text with the URI WebKit reports, and a new call replaces an
// unused earlier one.
void expect_asset_load(ShellWindow& entry, std::string address) { entry.expected_asset_load = std::move(address); }

void register_asset_scheme(WebKitWebContext* context, const Manifest& manifest) {
  std::string scheme(kAssetScheme);
  // The C callback data cannot be const; serve_asset restores the const when it casts back.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, const_cast<Manifest*>(&manifest),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace vemlo::shell
