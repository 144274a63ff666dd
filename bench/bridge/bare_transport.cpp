// The bare engine transport, the baseline for the shell's command channel: one
// web view whose isolated script world posts messages with reply straight to a
// native handler that answers at once. No access check, no JSON, no relay.
//
//   bench-bridge-bare --url URL --script FILE... [--proxy URL] [--cert PEM --trust-host HOST...]
//
// The scripts (concatenated) run at document start in the isolated world, where
// `window.webkit.messageHandlers.bench` is the channel.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kWorld = "bench";

std::string read_file(const char* path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// Answers at once: the message's text is read out (as a command's arguments
// would be) and its length goes back; "version" gets the version string.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(message);
  std::string answer = g_strcmp0(text, "version") == 0 ? "1.0.0" : std::to_string(std::strlen(text));
  g_free(text);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, proxy, cert, script;
  std::vector<std::string> hosts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--url") url = value;
    else if (key == "--proxy") proxy = value;
    else if (key == "--cert") cert = value;
    else if (key == "--trust-host") hosts.emplace_back(value);
    else if (key == "--script") script += read_file(value) + "\n";
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: bench-bridge-bare --url URL --script FILE... [--proxy URL] [--cert PEM --trust-host HOST...]\n");
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  if (!proxy.empty()) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  if (!cert.empty()) {
    std::string pem = read_file(cert.c_str());
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr);
    for (const std::string& host : hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    if (certificate) g_object_unref(certificate);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", kWorld);
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  WebKitUserScript* user_script = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(webview, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
