// The baseline for the soak: a minimal WebKitGTK window doing the same page
// work with the engine's own means. A page-world message handler with reply
// answers each call at once; an "emit" call is answered and its payload goes
// back to the page as an event, through a script function call, as a shell
// without a web-process extension would send it.
//
//   bench-soak-bare --url URL [--proxy URL] [--cert PEM --trust-host HOST...]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

void on_event_delivered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
}

// "call" is answered "1.0.0"; "emit <json>" is answered null, then the JSON
// is handed to the page's window.soakEvent.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* webview = static_cast<WebKitWebView*>(data);
  gchar* text = jsc_value_to_string(message);
  const bool emit = g_str_has_prefix(text, "emit ");
  JSCValue* value = emit ? jsc_value_new_null(jsc_value_get_context(message))
                         : jsc_value_new_string(jsc_value_get_context(message), "1.0.0");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  if (emit) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "message", "s", text + 5);
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
    static const char kDeliver[] = "window.soakEvent(JSON.parse(message));";
    webkit_web_view_call_async_javascript_function(webview, kDeliver, -1, arguments, nullptr, nullptr, nullptr,
                                                   on_event_delivered, nullptr);
    g_variant_unref(arguments);
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, proxy, cert;
  std::vector<std::string> hosts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--url")
      url = value;
    else if (key == "--proxy")
      proxy = value;
    else if (key == "--cert")
      cert = value;
    else if (key == "--trust-host")
      hosts.emplace_back(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: bench-soak-bare --url URL [--proxy URL] [--cert PEM --trust-host HOST...]\n");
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
    for (const std::string& host : hosts)
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    if (certificate) g_object_unref(certificate);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "soak", nullptr);
  auto* webview = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  g_signal_connect(manager, "script-message-with-reply-received::soak", G_CALLBACK(on_message), webview);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(webview, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
