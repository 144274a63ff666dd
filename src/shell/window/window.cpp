/*
 * Builds the toplevel around an existing web view and stacks dismissible messages above the page.
 * build_toplevel puts an empty notices box and the web view into one vertical layout and stores
 * window, layout and notices in the ShellWindow. show_notice relies on that stored box, adding an
 * info bar to it and handing the optional action to the bar's response handler, which later runs
 * it and takes the bar away.
 */
#include "shell/window/window.hpp"

#include <webkit2/webkit2.h>

#include "shell/i18n.hpp"
#include "shell/window/shell_window.hpp"

namespace vemlo::shell {

void build_toplevel(ShellWindow& entry, const WindowOptions& options) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  entry.window = window;
  gtk_window_set_title(window, options.title.c_str());
  if (options.inner_size) gtk_window_set_default_size(window, options.inner_size->width, options.inner_size->height);
  if (options.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_inner_size->width;
    geometry.min_height = options.min_inner_size->height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorations);
  if (options.maximized) gtk_window_maximize(window);

  auto* layout = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  entry.notices = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_start(layout, GTK_WIDGET(entry.notices), FALSE, FALSE, 0);
  entry.layout = layout;
  // Expand and fill give the page the height the notices box leaves; that box, packed without
  // expand, takes only what its bars need.
  gtk_box_pack_start(layout, GTK_WIDGET(entry.webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(layout));
}

namespace {

struct Notice {
  std::optional<NoticeAction> action;
};

void on_notice_response(GtkInfoBar* bar, gint response, gpointer data) {
  const auto* notice = static_cast<const Notice*>(data);
  // Only the action button answers GTK_RESPONSE_ACCEPT, so the close button skips this. The action
  // runs while the bar still exists; either way the bar is destroyed afterwards.
  if (response == GTK_RESPONSE_ACCEPT && notice->action && notice->action->run) notice->action->run();
  gtk_widget_destroy(GTK_WIDGET(bar));
}

}  // namespace

GtkWidget* show_notice(ShellWindow& entry, const std::string& text, GtkMessageType type,
                       std::optional<NoticeAction> action) {
  // The box is null until build_toplevel has run, so callers must be ready for a null answer.
  if (!entry.notices) return nullptr;
  auto* bar = GTK_INFO_BAR(gtk_info_bar_new());
  gtk_info_bar_set_message_type(bar, type);
  gtk_info_bar_set_show_close_button(bar, TRUE);
  // The toolkit's close button is an icon alone; screen readers need a name.
  if (GObject* close = gtk_widget_get_template_child(GTK_WIDGET(bar), GTK_TYPE_INFO_BAR, "close_button")) {
    gtk_widget_set_tooltip_text(GTK_WIDGET(close), _("Close"));
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(close)), _("Close"));
  }
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), label);
  // The label has to be read here, because the next statement moves the action into the Notice.
  if (action) gtk_info_bar_add_button(bar, action->label.c_str(), GTK_RESPONSE_ACCEPT);
  connect_owned(bar, "response", G_CALLBACK(on_notice_response), std::make_unique<Notice>(Notice{std::move(action)}));
  gtk_box_pack_start(entry.notices, GTK_WIDGET(bar), FALSE, FALSE, 0);
  gtk_widget_show_all(GTK_WIDGET(bar));
  return GTK_WIDGET(bar);
}

}  // namespace vemlo::shell
