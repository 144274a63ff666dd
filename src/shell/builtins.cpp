// The shell's built-in modules: app, event, window, webview and path.
#include "shell/builtins.hpp"

#include <unistd.h>

#include <functional>
#include <limits.h>
#include <map>

#include "shell/args.hpp"
#include "shell/runtime.hpp"

namespace vemlo::shell {
namespace {

// Answered by the app module's shell_version; the program's own version comes from the manifest
// through "version".
inline constexpr std::string_view kShellVersion = "1.0.0";

using Body = std::function<CommandResult(Runtime&, WebViewEntry&, const Json& args)>;

// The page-argument texts are the shell's own (shell/args.hpp); built-ins read
// their arguments loosely (null counts as absent), with the same wording.
std::unexpected<std::string> arg_error(const std::string& command, const std::string& key, const std::string& why) {
  // std::unexpected converts to any std::expected with a string error, so this helper serves
  // functions that return a string, a list or a CommandResult.
  return std::unexpected(args::failure(command, key, why));
}

// The pointer refers into args and must not outlive it. A payload that is not an object yields
// nullptr for every key, so a command then reports a missing argument or takes its default.
const Json* arg(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// An absent or null value and a value that is not acceptable as text fail with different reasons,
// both worded through arg_error with the command and key.
std::expected<std::string, std::string> string_arg(const Json& args, const std::string& command, const char* key) {
  const Json* value = arg(args, key);
  if (!value) return arg_error(command, key, args::missing_key(command, key));
  auto text = args::to_string(*value);
  if (!text) return arg_error(command, key, text.error());
  return text;
}

// --- window ------------------------------------------------------------------------

WebViewEntry* target_window(Runtime& runtime, WebViewEntry& caller, const Json& args) {
  const Json* label = arg(args, "label");
  // Only a string label selects a window; an absent, null or non-string one means the caller's
  // own. Users of this function must check for nullptr, which they report as not found.
  if (label && label->is_string()) return runtime.find(label->get<std::string>());
  return &caller;
}

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A GdkWindow exists only once the widget is realized. Until then the empty state makes the
  // flags built on it read false and internal_toggle_maximize choose to maximize.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// GDK gives geometry in application pixels, and the scale factor turns it into device pixels:
// 1920x1080 at scale 2 is sent as 3840x2160. A null monitor becomes JSON null, so GDK's answers
// can be passed straight in.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
              {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
              {"scaleFactor", scale}};
}

using WindowQuery = std::function<Json(GtkWindow*)>;

// Turns a function of a GtkWindow into a Body: the label argument is resolved first, and the query
// does not run if no window is found. The query is moved into the closure because the Body stays
// in the module table long after this call has returned.
Body window_query(WindowQuery query) {
  return [query = std::move(query)](Runtime& runtime, WebViewEntry& caller, const Json& args) -> CommandResult {
    WebViewEntry* entry = target_window(runtime, caller, args);
    if (!entry) return std::unexpected(std::string("window not found"));
    return query(entry->window);
  };
}

// With scale 2, the point 10, 20 is sent as 20, 40; callers whose numbers need no conversion pass
// 1.
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

std::map<std::string, Body, std::less<>> window_module() {
  auto flag = [](GdkWindowState bit) {
    // The bit is captured by value, since the parameter is gone by the time the query runs.
    return window_query([bit](GtkWindow* w) { return Json((window_state(w) & bit) != 0); });
  };
  std::map<std::string, Body, std::less<>> m;
  // Reads the runtime and not one window, so it is a Body of its own and ignores any label.
  m["get_all_windows"] = [](Runtime& runtime, WebViewEntry&, const Json&) -> CommandResult {
    Json labels = Json::array();
    for (const auto& entry : runtime.webviews()) labels.push_back(entry->label);
    return labels;
  };
  m["scale_factor"] = window_query([](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
  m["inner_position"] = window_query([](GtkWindow* w) {
    // The zeros are the answer while the window is not yet realized and has no origin to ask for.
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
    return position_json(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  });
  m["outer_position"] = window_query([](GtkWindow* w) {
    // Frame extents take in the title bar and borders drawn by the window manager, which
    // inner_position leaves out. The zeroed rectangle covers an unrealized window, here and in
    // outer_size.
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
    return position_json(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  });
  m["inner_size"] = window_query([](GtkWindow* w) {
    // The allocation belongs to the widget itself, so unlike the frame queries this needs no
    // GdkWindow.
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w), &a);
    return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  });
  m["outer_size"] = window_query([](GtkWindow* w) {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
    return size_json(frame.width, frame.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  });
  m["is_fullscreen"] = flag(GDK_WINDOW_STATE_FULLSCREEN);
  m["is_minimized"] = flag(GDK_WINDOW_STATE_ICONIFIED);
  m["is_maximized"] = flag(GDK_WINDOW_STATE_MAXIMIZED);
  m["is_always_on_top"] = flag(GDK_WINDOW_STATE_ABOVE);
  // GTK returns gboolean, which is an int; the comparison makes it a bool, so that the page
  // receives true or false and not 1 or 0.
  m["is_focused"] = window_query([](GtkWindow* w) { return Json(gtk_window_is_active(w) != 0); });
  m["is_decorated"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_decorated(w) != 0); });
  m["is_resizable"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != 0); });
  // GTK has no separate setting for this, so the resizable flag answers.
  m["is_maximizable"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != 0); });
  // Although the answer is constant, it goes through window_query, so an unknown label still fails
  // with "window not found".
  m["is_minimizable"] = window_query([](GtkWindow*) { return Json(true); });
  m["is_closable"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_deletable(w) != 0); });
  m["is_visible"] = window_query([](GtkWindow* w) { return Json(gtk_widget_is_visible(GTK_WIDGET(w)) != 0); });
  m["is_enabled"] = window_query([](GtkWindow* w) { return Json(gtk_widget_is_sensitive(GTK_WIDGET(w)) != 0); });
  m["is_focusable"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_accept_focus(w) != 0); });
  m["is_skip_taskbar"] = window_query([](GtkWindow* w) { return Json(gtk_window_get_skip_taskbar_hint(w) != 0); });
  m["title"] = window_query([](GtkWindow* w) {
    // GTK returns null for a window whose title was never set, and the page gets an empty string
    // instead.
    const char* title = gtk_window_get_title(w);
    return Json(title ? title : "");
  });
  m["current_monitor"] = window_query([](GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // Finding the monitor needs a realized window; before that the answer is null.
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)) : Json(nullptr);
  });
  m["primary_monitor"] = window_query([](GtkWindow*) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // A display need not have a primary monitor, in which case the first one stands in. With no
    // monitor at all, monitor_json gives null.
    return monitor_json(primary ? primary : gdk_display_get_monitor(display, 0));
  });
  m["available_monitors"] = window_query([](GtkWindow*) {
    GdkDisplay* display = gdk_display_get_default();
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  });
  m["monitor_from_point"] = [](Runtime&, WebViewEntry&, const Json& args) -> CommandResult {
    const Json* x = arg(args, "x");
    const Json* y = arg(args, "y");
    if (!x || !y || !x->is_number() || !y->is_number()) {
      return arg_error("plugin:window|monitor_from_point", "x", "expected the numbers x and y");
    }
    GdkDisplay* display = gdk_display_get_default();
    // Fractions are dropped, so 10.7 is looked up as 10. For a point outside every monitor, GDK
    // picks one close to it.
    return monitor_json(gdk_display_get_monitor_at_point(display, x->get<int>(), y->get<int>()));
  };
  m["cursor_position"] = window_query([](GtkWindow*) {
    int x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // Without a seat or a pointer device the coordinates stay 0, 0.
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x, y, 1);
  });
  m["theme"] = window_query([](GtkWindow*) {
    gboolean prefer_dark = FALSE;
    GChars name;
    // g_object_get writes through raw pointers, so prefer_dark has to be a gboolean: a bool is too
    // small for what is stored. The theme name is a new string that GChars owns and frees.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 name.out(), nullptr);
    // Either sign is enough: "Adwaita-dark" counts as dark by its name, and plain "Adwaita" does
    // when the preference is set. The suffix test is case-sensitive.
    bool dark = prefer_dark || g_str_has_suffix(name.get(), "-dark");
    return Json(dark ? "dark" : "light");
  });
  m["internal_toggle_maximize"] = window_query([](GtkWindow* w) {
    // GTK has no toggle, so the present state picks the call. The window manager carries it out
    // later, so is_maximized may still give the old answer straight afterwards.
    if (window_state(w) & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return Json(nullptr);
  });
  return m;
}

// --- webview -----------------------------------------------------------------------

std::map<std::string, Body, std::less<>> webview_module() {
  std::map<std::string, Body, std::less<>> m;
  m["get_all_webviews"] = [](Runtime& runtime, WebViewEntry&, const Json&) -> CommandResult {
    Json list = Json::array();
    // One entry holds both a window and its web view, so a single label names the two.
    for (const auto& entry : runtime.webviews()) list.push_back({{"label", entry->label}, {"windowLabel", entry->label}});
    return list;
  };
  m["webview_position"] = window_query([](GtkWindow*) { return position_json(0, 0, 1); });
  m["webview_size"] = [](Runtime& runtime, WebViewEntry& caller, const Json& args) -> CommandResult {
    // Written out instead of using window_query because it measures the web view widget and not
    // the window around it.
    WebViewEntry* entry = target_window(runtime, caller, args);
    if (!entry) return std::unexpected(std::string("webview not found"));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(entry->webview), &a);
    return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(entry->webview)));
  };
  m["internal_toggle_devtools"] = [](Runtime&, WebViewEntry&, const Json&) -> CommandResult {
    return std::unexpected(std::string("developer tools are not available"));
  };
  return m;
}

// --- app and event -------------------------------------------------------------------

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Plain ASCII ranges keep the test independent of the locale and refuse every byte of a
    // non-ASCII character. "user:login/ok-1" passes; "a b" and "a.b" do not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

CommandResult add_listener(WebViewEntry& caller, const std::string& command, const Json& args, std::string prefix) {
  auto event = string_arg(args, command, "event");
  if (!event) return std::unexpected(event.error());
  if (!valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
  // One counter per web view serves all events and prefixes, so an id is not given out twice
  // within the same view.
  std::uint64_t id = caller.next_listener_id++;
  // The name is checked before the prefix is added. With the prefix "app:" the event "x" is stored
  // under "app:x", and a first listener creates the set.
  caller.listeners[prefix + *event].insert(id);
  return Json(id);
}

CommandResult remove_listener(WebViewEntry& caller, const std::string& command, const Json& args, std::string prefix) {
  auto event = string_arg(args, command, "event");
  if (!event) return std::unexpected(event.error());
  const Json* id = arg(args, "eventId");
  // Negative numbers, fractions and strings are refused here, so the conversion to an unsigned
  // 64-bit id below cannot throw.
  if (!id || !id->is_number_unsigned()) return arg_error(command, "eventId", "expected a listener id");
  auto it = caller.listeners.find(prefix + *event);
  // An event or id that is not registered is no error: removing the same listener twice answers
  // null both times.
  if (it != caller.listeners.end()) {
    it->second.erase(id->get<std::uint64_t>());
    // An emptied set is dropped, so listeners holds only events that have a listener. This must
    // come last, as it invalidates the iterator.
    if (it->second.empty()) caller.listeners.erase(it);
  }
  return Json(nullptr);
}

std::map<std::string, Body, std::less<>> event_module() {
  std::map<std::string, Body, std::less<>> m;
  m["listen"] = [](Runtime&, WebViewEntry& caller, const Json& args) {
    // The full command name is passed only for error texts, so nothing but care keeps it in step
    // with the map key when a command is renamed.
    return add_listener(caller, "plugin:event|listen", args, "");
  };
  m["unlisten"] = [](Runtime&, WebViewEntry& caller, const Json& args) {
    return remove_listener(caller, "plugin:event|unlisten", args, "");
  };
  m["emit"] = [](Runtime& runtime, WebViewEntry&, const Json& args) -> CommandResult {
    auto event = string_arg(args, "plugin:event|emit", "event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
    const Json* payload = arg(args, "payload");
    // An absent payload goes out as JSON null, so a listener cannot tell it from an explicit null.
    runtime.emit(*event, payload ? *payload : Json(nullptr));
    return Json(nullptr);
  };
  m["emit_to"] = [](Runtime& runtime, WebViewEntry&, const Json& args) -> CommandResult {
    // The target is checked before the event, so a call lacking both reports the target.
    auto target = string_arg(args, "plugin:event|emit_to", "target");
    if (!target) return std::unexpected(target.error());
    auto event = string_arg(args, "plugin:event|emit_to", "event");
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
    const Json* payload = arg(args, "payload");
    runtime.emit(*event, payload ? *payload : Json(nullptr), *target);
    return Json(nullptr);
  };
  return m;
}

std::map<std::string, Body, std::less<>> app_module() {
  std::map<std::string, Body, std::less<>> m;
  m["name"] = [](Runtime& r, WebViewEntry&, const Json&) -> CommandResult { return Json(r.manifest().product_name); };
  m["version"] = [](Runtime& r, WebViewEntry&, const Json&) -> CommandResult { return Json(r.manifest().version_text); };
  m["identifier"] = [](Runtime& r, WebViewEntry&, const Json&) -> CommandResult { return Json(r.manifest().identifier); };
  m["shell_version"] = [](Runtime&, WebViewEntry&, const Json&) -> CommandResult { return Json(kShellVersion); };
  m["supports_multiple_windows"] = [](Runtime&, WebViewEntry&, const Json&) -> CommandResult { return Json(true); };
  m["bundle_type"] = [](Runtime&, WebViewEntry&, const Json&) -> CommandResult {
    // Installed by the package manager when the program lives under /usr.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the view takes its length from n. A failed call
    // returns -1 and ends in the null answer.
    if (n > 0 && std::string_view(exe, static_cast<std::size_t>(n)).starts_with("/usr/")) return Json("deb");
    return Json(nullptr);
  };
  m["register_listener"] = [](Runtime&, WebViewEntry& caller, const Json& args) {
    // The prefix must be the same in register_listener and remove_listener; otherwise the removal
    // would look under another key, find nothing and still report success.
    return add_listener(caller, "plugin:app|register_listener", args, "app:");
  };
  m["remove_listener"] = [](Runtime&, WebViewEntry& caller, const Json& args) {
    return remove_listener(caller, "plugin:app|remove_listener", args, "app:");
  };
  return m;
}

// --- path --------------------------------------------------------------------------

std::string normalize(const std::string& path) {
  // Works on the text alone: the path need not exist, and symbolic links are not followed.
  // "/a/./b//../c" becomes "/a/c", since empty and "." parts are skipped and ".." removes the "b".
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // After a trailing slash, start equals the size, where substr still gives a valid empty part and
  // the loop ends at the break.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A ".." cancels only a real name before it. "../.." therefore keeps both parts, while above
      // the root there is nothing to leave, so "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  // A relative path whose parts cancel out, such as "a/..", is the current directory and must not
  // come back empty.
  return out.empty() ? "." : out;
}

// Gives no value both for an unknown name and for a user directory that is not configured, so
// resolve_directory reports the two alike. The strings GLib returns here belong to GLib; they are
// copied into the result and must not be freed.
std::optional<std::string> directory(Runtime& runtime, std::string_view name) {
  const std::string& id = runtime.manifest().identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
    // GLib returns null when the user has no such directory set, and a std::string must not be
    // built from null.
    const char* dir = g_get_user_special_dir(d);
    return dir ? std::optional<std::string>(dir) : std::nullopt;
  };
  if (name == "home") return g_get_home_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "appData" || name == "appLocalData") return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> string_list(const Json& args, const std::string& command, const char* key) {
  const Json* value = arg(args, key);
  if (!value) return arg_error(command, key, args::missing_key(command, key));
  if (!value->is_array()) return arg_error(command, key, "invalid type: " + args::describe(*value) + ", expected a sequence");
  std::vector<std::string> out;
  // One unacceptable item fails the whole list; the items already read are thrown away with it.
  for (const Json& item : *value) {
    auto text = args::to_string(item);
    if (!text) return arg_error(command, key, text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// A later part with a leading slash does not start over, unlike in "resolve": "/a" and "/b" give
// "/a//b", which normalize turns into "/a/b". If all parts are empty the result is ".".
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    out += (out.empty() ? "" : "/") + part;
  }
  return normalize(out);
}

std::map<std::string, Body, std::less<>> path_module() {
  using R = CommandResult;
  std::map<std::string, Body, std::less<>> m;
  m["resolve_directory"] = [](Runtime& runtime, WebViewEntry&, const Json& args) -> R {
    auto name = string_arg(args, "plugin:path|resolve_directory", "directory");
    if (!name) return std::unexpected(name.error());
    auto dir = directory(runtime, *name);
    if (!dir) return std::unexpected("unknown directory: " + *name);
    const Json* path = arg(args, "path");
    // Only a string path is appended, and only then is the result normalized; otherwise the
    // directory is returned as it was found.
    if (path && path->is_string()) return Json(join({*dir, path->get<std::string>()}));
    return Json(*dir);
  };
  m["resolve"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto parts = string_list(args, "plugin:path|resolve", "paths");
    if (!parts) return std::unexpected(parts.error());
    GChars cwd(g_get_current_dir());
    std::string out = cwd.get();
    // Works from left to right, and an absolute part discards what came before. From "/home", the
    // parts "a", "/b", "../c" lead through "/home/a" and "/b" to "/b/../c", which is normalized to
    // "/c".
    for (const std::string& part : *parts) out = part.starts_with('/') ? part : out + "/" + part;
    return Json(normalize(out));
  };
  m["normalize"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto path = string_arg(args, "plugin:path|normalize", "path");
    if (!path) return std::unexpected(path.error());
    return Json(normalize(*path));
  };
  m["join"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto parts = string_list(args, "plugin:path|join", "paths");
    if (!parts) return std::unexpected(parts.error());
    return Json(join(*parts));
  };
  m["dirname"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto path = string_arg(args, "plugin:path|dirname", "path");
    if (!path) return std::unexpected(path.error());
    // The temporary GChars lives until the end of the full expression, so the text is still valid
    // while the Json is built from it.
    return Json(GChars(g_path_get_dirname(path->c_str())).get());
  };
  m["basename"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto path = string_arg(args, "plugin:path|basename", "path");
    if (!path) return std::unexpected(path.error());
    std::string base = GChars(g_path_get_basename(path->c_str())).get();
    const Json* ext = arg(args, "ext");
    // The suffix is matched as plain text, dot included: "a.txt" with ".txt" gives "a", with "txt"
    // it gives "a.". A suffix that does not match changes nothing.
    if (ext && ext->is_string() && base.ends_with(ext->get<std::string>())) base.resize(base.size() - ext->get<std::string>().size());
    return Json(base);
  };
  m["extname"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto path = string_arg(args, "plugin:path|extname", "path");
    if (!path) return std::unexpected(path.error());
    std::string base = GChars(g_path_get_basename(path->c_str())).get();
    auto dot = base.rfind('.');
    // A dot in first place marks a hidden file and not an extension, so ".profile" fails here. The
    // last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty text.
    if (dot == std::string::npos || dot == 0) return std::unexpected(std::string("path has no extension"));
    return Json(base.substr(dot + 1));
  };
  m["is_absolute"] = [](Runtime&, WebViewEntry&, const Json& args) -> R {
    auto path = string_arg(args, "plugin:path|is_absolute", "path");
    if (!path) return std::unexpected(path.error());
    return Json(g_path_is_absolute(path->c_str()) != 0);
  };
  return m;
}

// The table is built once, on the first call, and lives until the program ends, so iterators and
// closures from it stay valid. std::less<> lets it be searched with a string_view without making a
// string.
const std::map<std::string, std::map<std::string, Body, std::less<>>, std::less<>>& modules() {
  static const std::map<std::string, std::map<std::string, Body, std::less<>>, std::less<>> table{
      {"app", app_module()},       {"event", event_module()}, {"window", window_module()},
      {"webview", webview_module()}, {"path", path_module()},
  };
  return table;
}

}  // namespace

bool dispatch_builtin(Runtime& runtime, WebViewEntry& caller, Invoke& invoke) {
  std::string_view name = invoke.command;
  // The command must begin with kBuiltinPrefix: removing more characters than the view holds is
  // undefined, and nothing here checks it. What is left has the form "window|title", split at the
  // first bar into module and command.
  name.remove_prefix(kBuiltinPrefix.size());
  auto bar = name.find('|');
  // Each false return comes before the responder is used, so the invoke is still unanswered and
  // the caller has to deal with it.
  if (bar == std::string_view::npos) return false;
  auto module = modules().find(name.substr(0, bar));
  if (module == modules().end()) return false;
  auto command = module->second.find(name.substr(bar + 1));
  if (command == module->second.end()) return false;
  static const Json kNoArgs = Json::object();
  // A payload that is not JSON counts as no arguments. The empty object is static so that the
  // reference can be bound to it beyond this statement.
  const Json& args = std::holds_alternative<Json>(invoke.payload) ? std::get<Json>(invoke.payload) : kNoArgs;
  // The body runs to its end within this call, and its value or error text goes to the responder.
  // True therefore means answered, not succeeded.
  invoke.responder.respond(command->second(runtime, caller, args));
  return true;
}

}  // namespace vemlo::shell
