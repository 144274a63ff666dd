/*
 * Puts a yes-or-no question into the window's notice strip as an info bar and passes the reply to
 * a callback. A button press and the bar's destruction both lead to the same heap-allocated Asked,
 * which lets just the first through. The "destroy" connection owns that object and frees it when
 * the connection goes.
 */
#include "shell/window/question.hpp"

#include <gtk/gtk.h>

#include "shell/window/shell_window.hpp"

namespace vemlo::shell {
namespace {

struct Asked {
  std::function<void(bool)> answered;

  void answer(bool yes) {
    if (!answered) return;
    // Emptied before the call, so a second answer arriving during or after the callback finds
    // nothing to call.
    auto once = std::move(answered);
    answered = nullptr;
    once(yes);
  }
};

void on_response(GtkInfoBar* bar, gint response, gpointer data) {
  static_cast<Asked*>(data)->answer(response == GTK_RESPONSE_YES);
  // This fires on_destroy, whose false is ignored because the answer is already given; data may be
  // freed by the time it returns.
  gtk_widget_destroy(GTK_WIDGET(bar));
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<Asked*>(data)->answer(false); }

void add_button(GtkInfoBar* bar, const std::string& label, gint response) {
  GtkWidget* button = gtk_info_bar_add_button(bar, label.c_str(), response);
  atk_object_set_name(gtk_widget_get_accessible(button), label.c_str());
}

}  // namespace

void ask_in_notice(ShellWindow& entry, Question question) {
  if (!entry.notices) {
    // With no strip to show it in, the question counts as refused before this function returns.
    if (question.answered) question.answered(false);
    return;
  }
  auto* bar = GTK_INFO_BAR(gtk_info_bar_new());
  gtk_info_bar_set_message_type(bar, GTK_MESSAGE_QUESTION);
  GtkWidget* label = gtk_label_new(question.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(bar)), question.text.c_str());
  // The affirmative answer last, at the strip's end, as in the desktop's own dialogs.
  add_button(bar, question.no, GTK_RESPONSE_NO);
  add_button(bar, question.yes, GTK_RESPONSE_YES);
  auto* asked = new Asked{std::move(question.answered)};
  g_signal_connect(bar, "response", G_CALLBACK(on_response), asked);
  g_signal_connect_data(
      bar, "destroy", G_CALLBACK(on_destroy), asked, [](gpointer data, GClosure*) { delete static_cast<Asked*>(data); },
      GConnectFlags{});
  gtk_box_pack_start(entry.notices, GTK_WIDGET(bar), FALSE, FALSE, 0);
  gtk_widget_show_all(GTK_WIDGET(bar));
}

}  // namespace vemlo::shell
