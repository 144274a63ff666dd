// The bare engine transport, for comparison with the shell's update path: a
// minimal WebKitGTK window whose page sends the same base64 strings, one at a
// time, to a script message handler with reply that copies each string out of
// the engine and answers its length. Prints one "VEMLO-BENCH {json}" line.
//
//   bench-update-bare-transport STREAM_JS MIB
//   bench-update-bare-transport --latency LATENCY_JS ROUNDS
//
// --latency: the 100 MiB chunk and the small call after it, each to a handler
// that answers at once without looking at what it got.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

gboolean on_chunk(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(message);
  const double length = static_cast<double>(std::char_traits<char>::length(text));
  g_free(text);
  JSCValue* answer = jsc_value_new_number(jsc_value_get_context(message), length);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_nothing(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer) {
  gchar* json = jsc_value_to_json(message, 0);
  std::printf("VEMLO-BENCH {\"result\":%s,\"peakKiB\":%ld}\n", json, peak_kib());
  std::fflush(stdout);
  g_free(json);
  gtk_main_quit();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool latency = argc == 4 && std::string(argv[1]) == "--latency";
  if (argc != 3 && !latency) {
    std::fprintf(stderr, "usage: %s STREAM_JS MIB | --latency LATENCY_JS ROUNDS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[latency ? 2 : 1]);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string count = argv[latency ? 3 : 2];
  gtk_init(&argc, &argv);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "chunk", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::chunk", G_CALLBACK(on_chunk), nullptr);
  for (const char* name : {"big", "small"}) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
    g_signal_connect(manager, (std::string("script-message-with-reply-received::") + name).c_str(),
                     G_CALLBACK(on_nothing), nullptr);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "done", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::done", G_CALLBACK(on_done), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  const std::string run = latency
                              ? "vemloLatency((s) => window.webkit.messageHandlers.big.postMessage(s),"
                                " () => window.webkit.messageHandlers.small.postMessage(''), async () => {}, " +
                                    count + ")"
                              : "vemloStream((s) => window.webkit.messageHandlers.chunk.postMessage(s), " + count + ")";
  const std::string html = "<!doctype html><script>" + script + "\n" + run +
                           ".then((r) => window.webkit.messageHandlers.done.postMessage(r),"
                           " (e) => window.webkit.messageHandlers.done.postMessage({error: String(e)}));</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "https://bench.invalid/");
  gtk_main();
  return 0;
}
