// The window and webview modules: what a page may ask of its window and the
// desktop around it.
#include "shell/runtime/builtins/module.hpp"
#include "shell/support/gobject.hpp"

namespace vemlo::shell::builtins {
namespace {

// A GTK window has a GdkWindow only once it is realized. Before that no flag is set, so the rows
// built with state_flag() answer false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// GDK measures monitors in logical pixels, while the page is given device pixels, so size and
// position are both multiplied by the scale. A monitor of 1920 by 1080 at scale 2 is reported as
// 3840 by 2160. A null monitor becomes a JSON null, which lets callers pass on what GDK returned
// without testing it.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK may not know the model. A null must not be read as text, so it is turned into a JSON null
  // below.
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"scaleFactor", scale}};
}

// Takes logical pixels and gives device pixels: x 100 and y 50 at scale 2 become 200 and 100. A
// scale of 1 passes the numbers through unchanged.
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

// A body answering whether the window's state has `bit`.
auto state_flag(GdkWindowState bit) {
  // The bit is captured by value because the returned body is stored in a static table and
  // outlives this call.
  return [bit](GtkWindow* w) { return Json((window_state(w) & bit) != 0); };
}

}  // namespace

// The window itself: geometry, state and title.
const Table& window_module() {
  // Rows with a Window parameter act on the window named by "label", or on the caller's own when
  // there is none. An unknown label is turned into an error by the decoder, so the bodies can
  // count on a window that was found.
  static const Table table{
      command("plugin:window|get_all_windows", Shell{},
              [](Runtime& runtime) {
                Json labels = Json::array();
                for (const auto& entry : runtime.all()) labels.push_back(entry->label);
                return labels;
              }),
      command("plugin:window|scale_factor", Window{},
              [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }),
      command("plugin:window|inner_position", Window{},
              [](GtkWindow* w) {
                // The origin is that of the window's content, without the window manager's frame.
                // The zeros are the answer for a window that isn't realized yet.
                int x = 0, y = 0;
                if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
                return position_json(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|outer_position", Window{},
              [](GtkWindow* w) {
                // The frame extents include the window manager's decorations, which is what sets
                // this apart from inner_position. The braces zero the rectangle, so an unrealized
                // window answers 0, 0.
                GdkRectangle frame{};
                if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
                return position_json(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|inner_size", Window{},
              [](GtkWindow* w) {
                // The size comes from the widget's allocation and needs no GdkWindow, unlike the
                // outer size. It is in logical pixels until size_json() scales it.
                GtkAllocation a;
                gtk_widget_get_allocation(GTK_WIDGET(w), &a);
                return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|outer_size", Window{},
              [](GtkWindow* w) {
                // The same rectangle as in outer_position, of which the width and height are used
                // here. It stays zero for a window that isn't realized.
                GdkRectangle frame{};
                if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
                return size_json(frame.width, frame.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|is_fullscreen", Window{}, state_flag(GDK_WINDOW_STATE_FULLSCREEN)),
      command("plugin:window|is_minimized", Window{}, state_flag(GDK_WINDOW_STATE_ICONIFIED)),
      command("plugin:window|is_maximized", Window{}, state_flag(GDK_WINDOW_STATE_MAXIMIZED)),
      command("plugin:window|is_always_on_top", Window{}, state_flag(GDK_WINDOW_STATE_ABOVE)),
      command("plugin:window|is_focused", Window{}, [](GtkWindow* w) { return Json(gtk_window_is_active(w) != 0); }),
      command("plugin:window|is_decorated", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_decorated(w) != 0); }),
      command("plugin:window|is_resizable", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != 0); }),
      command("plugin:window|is_maximizable", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != 0); }),
      command("plugin:window|is_minimizable", Window{}, [](GtkWindow*) { return Json(true); }),
      command("plugin:window|is_closable", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_deletable(w) != 0); }),
      command("plugin:window|is_visible", Window{},
              [](GtkWindow* w) { return Json(gtk_widget_is_visible(GTK_WIDGET(w)) != 0); }),
      command("plugin:window|is_enabled", Window{},
              [](GtkWindow* w) { return Json(gtk_widget_is_sensitive(GTK_WIDGET(w)) != 0); }),
      command("plugin:window|is_focusable", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_accept_focus(w) != 0); }),
      command("plugin:window|is_skip_taskbar", Window{},
              [](GtkWindow* w) { return Json(gtk_window_get_skip_taskbar_hint(w) != 0); }),
      command("plugin:window|title", Window{},
              [](GtkWindow* w) {
                // GTK returns null for a window whose title was never set; the page then gets an
                // empty string, so the answer is a string in either case.
                const char* title = gtk_window_get_title(w);
                return Json(title ? title : "");
              }),
  };
  return table;
}

// The desktop around the window: monitors, the pointer, the theme, and
// maximizing.
const Table& window_desktop_module() {
  // Several bodies here ignore their window, as the answer concerns the whole desktop. The
  // parameter is still decoded, so a call with an unknown label fails in those rows too.
  static const Table table{
      command("plugin:window|current_monitor", Window{},
              [](GtkWindow* w) {
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
                // The lookup needs a GdkWindow, so a window that isn't realized is on no monitor
                // yet and the answer is null.
                return gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk))
                           : Json(nullptr);
              }),
      command("plugin:window|primary_monitor", Window{},
              [](GtkWindow*) {
                GdkDisplay* display = gdk_display_get_default();
                // A desktop need not name a primary monitor, and GDK then returns null. The first
                // monitor stands in for it; if there is none at all, monitor_json() answers null.
                GdkMonitor* primary = gdk_display_get_primary_monitor(display);
                return monitor_json(primary ? primary : gdk_display_get_monitor(display, 0));
              }),
      command("plugin:window|available_monitors", Window{},
              [](GtkWindow*) {
                GdkDisplay* display = gdk_display_get_default();
                Json list = Json::array();
                // Monitors are listed in GDK's own order, so the first element is the one
                // primary_monitor falls back to. No monitors gives an empty array.
                for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                  list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                }
                return list;
              }),
      command("plugin:window|monitor_from_point", Point{},
              [](std::pair<int, int> point) {
                GdkDisplay* display = gdk_display_get_default();
                // For a point that lies on no monitor, GDK chooses one close by, so such a call
                // doesn't by itself give null.
                return monitor_json(gdk_display_get_monitor_at_point(display, point.first, point.second));
              }),
      command("plugin:window|cursor_position", Window{},
              [](GtkWindow*) {
                int x = 0, y = 0;
                GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                // A display may have no seat, and a seat no pointer. The position then keeps its
                // initial 0, 0 and the call still succeeds.
                if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
                  gdk_device_get_position(pointer, nullptr, &x, &y);
                }
                return position_json(x, y, 1);
              }),
      command("plugin:window|theme", Window{},
              [](GtkWindow*) {
                gboolean prefer_dark = FALSE;
                // g_object_get() hands over an allocated copy of the theme name, which GChars
                // frees. The closing nullptr ends the argument list and has to stay last when a
                // property is added.
                GChars name;
                g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                             "gtk-theme-name", name.out(), nullptr);
                // Either sign is enough: the preference for dark, or a theme name that ends in
                // "-dark". "Adwaita-dark" is dark whatever the preference, while "Adwaita" follows
                // it.
                bool dark = prefer_dark || g_str_has_suffix(name.get(), "-dark");
                return Json(dark ? "dark" : "light");
              }),
      command("plugin:window|internal_toggle_maximize", Window{},
              [](GtkWindow* w) {
                // The choice rests on the state GDK last reported, not on a flag kept here, so it
                // also follows changes the user made through the window manager. GTK only passes a
                // request on, and the null answer doesn't tell whether it was carried out. An
                // unrealized window has no flags and is asked to maximize.
                if (window_state(w) & GDK_WINDOW_STATE_MAXIMIZED) {
                  gtk_window_unmaximize(w);
                } else {
                  gtk_window_maximize(w);
                }
                return Json(nullptr);
              }),
  };
  return table;
}

const Table& webview_module() {
  using R = CommandResult;
  static const Table table{
      command("plugin:webview|get_all_webviews", Shell{},
              [](Runtime& runtime) {
                Json list = Json::array();
                for (const auto& entry : runtime.all()) {
                  // A window and its web view share one label in this shell, so both fields carry
                  // the same text.
                  list.push_back({{"label", entry->label}, {"windowLabel", entry->label}});
                }
                return list;
              }),
      command("plugin:webview|webview_position", Window{}, [](GtkWindow*) { return position_json(0, 0, 1); }),
      command("plugin:webview|webview_size", Target{"webview"},
              [](ShellWindow& entry) {
                // Measured on the web view and not on its window, which is why this row takes the
                // whole entry through Target. An unknown label is then reported as "webview not
                // found".
                GtkAllocation a;
                gtk_widget_get_allocation(GTK_WIDGET(entry.webview), &a);
                return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(entry.webview)));
              }),
      command("plugin:webview|internal_toggle_devtools",
              []() -> R { return std::unexpected(std::string("developer tools are not available")); }),
  };
  return table;
}

}  // namespace vemlo::shell::builtins
