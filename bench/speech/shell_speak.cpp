// tts_speak as the shell runs it: on the GTK main thread of a process with a
// live WebKit web view, so every spawn pays for a large address space. Prints
// one line per call: microseconds the main thread was held.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "program/speech/speech.hpp"

namespace {

struct Bench {
  int remaining = 200;
};

gboolean speak_once(gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  const auto start = std::chrono::steady_clock::now();
  const auto result = vemlo::speech::tts_speak("benchmark text", "fa-IR", 1.2f);
  const auto held = std::chrono::steady_clock::now() - start;
  if (!result) {
    std::fprintf(stderr, "tts_speak failed: %s\n", result.error().c_str());
    std::exit(1);
  }
  std::printf("%.1f\n", std::chrono::duration<double, std::micro>(held).count());
  if (--bench->remaining > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) g_idle_add(speak_once, data);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Bench bench;
  if (argc > 1) bench.remaining = std::atoi(argv[1]);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &bench);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>speech benchmark</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
