// Where am I: the main window has no address bar, so while its top document
// is on a site the access rules don't name, a strip above the page says
// which site it is, with a way back to the panel. Nothing else changes: the
// window still follows links anywhere.
#include <string>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"
#include "url/url.hpp"

namespace vemlo::shell {

struct WhereStrip {
  DesktopState* state = nullptr;
  GtkWidget* bar = nullptr;
  GtkLabel* label = nullptr;
};

namespace {

constexpr const char* kMainLabel = "main";

// The host of a web page off the product's hosts, or nothing.
std::string foreign_host(const DesktopState& state, const std::string& uri) {
  auto address = url::Url::parse(uri);
  if (!address || (address->scheme() != "https" && address->scheme() != "http")) return {};
  if (on_product_host(*state.windows, uri)) return {};
  // The address's own (ASCII) form: a look-alike name shows as what it is.
  return address->host();
}

void on_back(GtkButton*, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  if (!state.home_address.empty()) webkit_web_view_load_uri(state.entry->webview, state.home_address.c_str());
}

void build_strip(DesktopState& state) {
  auto* strip = new WhereStrip;
  strip->state = &state;
  auto* bar = GTK_INFO_BAR(gtk_info_bar_new());
  gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
  strip->bar = GTK_WIDGET(bar);
  strip->label = GTK_LABEL(gtk_label_new(nullptr));
  gtk_label_set_line_wrap(strip->label, TRUE);
  gtk_label_set_xalign(strip->label, 0.0f);
  gtk_label_set_selectable(strip->label, TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), GTK_WIDGET(strip->label));
  const char* back = _("Back to the Panel");
  GtkWidget* button = gtk_button_new_with_label(back);
  atk_object_set_name(gtk_widget_get_accessible(button), back);
  g_signal_connect(button, "clicked", G_CALLBACK(on_back), &state);
  gtk_box_pack_end(GTK_BOX(gtk_info_bar_get_action_area(bar)), button, FALSE, FALSE, 0);
  // The strip goes with the window, before the web view that holds the
  // state (it is packed first).
  g_signal_connect_data(
      bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* gone = static_cast<WhereStrip*>(data);
        if (gone->state->where == gone) gone->state->where = nullptr;
      }),
      strip, [](gpointer data, GClosure*) { delete static_cast<WhereStrip*>(data); }, GConnectFlags{});
  // Above the notices: it belongs to the page shown, they to what happened.
  gtk_box_pack_start(state.entry->layout, strip->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(state.entry->layout, strip->bar, 0);
  state.where = strip;
}

void update(DesktopState& state) {
  std::string host = foreign_host(state, state.entry->shown_uri);
  if (host.empty()) {
    if (state.where) gtk_widget_hide(state.where->bar);
    return;
  }
  if (!state.where) build_strip(state);
  /* Translators: the host of the site the window shows, such as "example.com". */
  std::string text = i18n::sentence(_("You are on %s, not on the legislation panel."), host);
  gtk_label_set_text(state.where->label, text.c_str());
  atk_object_set_name(gtk_widget_get_accessible(state.where->bar), text.c_str());
  gtk_widget_show_all(state.where->bar);
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<DesktopState*>(data);
  if (event == WEBKIT_LOAD_STARTED && state.home_address.empty()) {
    const char* uri = webkit_web_view_get_uri(webview);
    state.home_address = uri ? uri : "";
  }
  if (event == WEBKIT_LOAD_COMMITTED) update(state);
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) { update(*static_cast<DesktopState*>(data)); }

}  // namespace

void attach_where(DesktopState& state) {
  if (state.entry->label != kMainLabel || !state.entry->layout) return;
  g_signal_connect(state.entry->webview, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(state.entry->webview, "notify::uri", G_CALLBACK(on_uri_changed), &state);
}

}  // namespace vemlo::shell
