// The shell's built-in modules: app, event, window, webview and path, one
// table row per "plugin:<module>|<command>".
#include "shell/runtime/builtins.hpp"

#include <unistd.h>

#include <limits.h>
#include <functional>

#include "shell/args.hpp"
#include "shell/command.hpp"
#include "shell/runtime/runtime.hpp"

namespace vemlo::shell {
namespace {

inline constexpr std::string_view kShellVersion = "1.0.0";

// What a built-in sees of its call: the shell and the web view it came from.
struct BuiltinCall {
  Runtime& runtime;
  ShellWindow& caller;
};
using Call = CallContext<BuiltinCall>;

// ---- parameters ---------------------------------------------------------------------
// Built-ins read their arguments loosely: only a JSON payload has any (a bytes
// payload has none), and null counts as absent. Failures are worded by the
// shell's argument reader (shell/args.hpp), with the call's own name.

const Json& arguments(const Call& call) {
  static const Json kNone = Json::object();
  const auto* json = std::get_if<Json>(&call.invoke.payload);
  return json ? *json : kNone;
}

const Json* find_arg(const Call& call, const char* key) {
  const Json& args = arguments(call);
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::unexpected<std::string> arg_error(const Call& call, std::string_view key, std::string_view why) {
  return std::unexpected(args::failure(call.invoke.command, key, why));
}

struct Shell {
  std::expected<std::reference_wrapper<Runtime>, std::string> decode(const Call& call) const {
    return std::ref(call.app.runtime);
  }
};

struct Caller {
  std::expected<std::reference_wrapper<ShellWindow>, std::string> decode(const Call& call) const {
    return std::ref(call.app.caller);
  }
};

// The web view named by a string "label", else the caller's own.
struct Target {
  const char* what;  // "window" or "webview", for the text when none has the label
  std::expected<std::reference_wrapper<ShellWindow>, std::string> decode(const Call& call) const {
    const Json* label = find_arg(call, "label");
    if (!label || !label->is_string()) return std::ref(call.app.caller);
    ShellWindow* entry = call.app.runtime.find(label->get<std::string>());
    if (!entry) return std::unexpected(std::string(what) + " not found");
    return std::ref(*entry);
  }
};

// The target's window.
struct Window {
  std::expected<GtkWindow*, std::string> decode(const Call& call) const {
    auto entry = Target{"window"}.decode(call);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return entry->get().window;
  }
};

// A required string.
struct Text {
  const char* key;
  std::expected<std::string, std::string> decode(const Call& call) const {
    const Json* value = find_arg(call, key);
    if (!value) return arg_error(call, key, args::missing_key(call.invoke.command, key));
    auto text = args::to_string(*value);
    if (!text) return arg_error(call, key, text.error());
    return text;
  }
};

// A string when the argument is one; anything else counts as absent.
struct MaybeText {
  const char* key;
  std::expected<std::optional<std::string>, std::string> decode(const Call& call) const {
    const Json* value = find_arg(call, key);
    if (!value || !value->is_string()) return std::optional<std::string>{};
    return value->get<std::string>();
  }
};

// A required array of strings.
struct Texts {
  const char* key;
  std::expected<std::vector<std::string>, std::string> decode(const Call& call) const {
    const Json* value = find_arg(call, key);
    if (!value) return arg_error(call, key, args::missing_key(call.invoke.command, key));
    if (!value->is_array()) {
      return arg_error(call, key, "invalid type: " + args::describe(*value) + ", expected a sequence");
    }
    std::vector<std::string> out;
    for (const Json& item : *value) {
      auto text = args::to_string(item);
      if (!text) return arg_error(call, key, text.error());
      out.push_back(std::move(*text));
    }
    return out;
  }
};

// Any value; absent gives null.
struct Value {
  const char* key;
  std::expected<Json, std::string> decode(const Call& call) const {
    const Json* value = find_arg(call, key);
    return value ? *value : Json(nullptr);
  }
};

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A required string that is a valid event name.
struct EventName {
  std::expected<std::string, std::string> decode(const Call& call) const {
    auto event = Text{"event"}.decode(call);
    if (event && !valid_event_name(*event)) return std::unexpected("invalid event name: " + *event);
    return event;
  }
};

struct ListenerId {
  std::expected<std::uint64_t, std::string> decode(const Call& call) const {
    const Json* id = find_arg(call, "eventId");
    if (!id || !id->is_number_unsigned()) return arg_error(call, "eventId", "expected a listener id");
    return id->get<std::uint64_t>();
  }
};

struct Point {
  std::expected<std::pair<int, int>, std::string> decode(const Call& call) const {
    const Json* x = find_arg(call, "x");
    const Json* y = find_arg(call, "y");
    if (!x || !y || !x->is_number() || !y->is_number()) return arg_error(call, "x", "expected the numbers x and y");
    return std::pair{x->get<int>(), y->get<int>()};
  }
};

// ---- window -------------------------------------------------------------------------

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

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

Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }

// A body answering whether the window's state has `bit`.
auto state_flag(GdkWindowState bit) {
  return [bit](GtkWindow* w) { return Json((window_state(w) & bit) != 0); };
}

// ---- app and event ------------------------------------------------------------------

Json add_listener(ShellWindow& caller, const std::string& event) {
  std::uint64_t id = caller.next_listener_id++;
  caller.listeners[event].insert(id);
  return Json(id);
}

Json remove_listener(ShellWindow& caller, const std::string& event, std::uint64_t id) {
  auto it = caller.listeners.find(event);
  if (it != caller.listeners.end()) {
    it->second.erase(id);
    if (it->second.empty()) caller.listeners.erase(it);
  }
  return Json(nullptr);
}

// ---- path ---------------------------------------------------------------------------

std::string normalize(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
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
  return out.empty() ? "." : out;
}

std::optional<std::string> directory(Runtime& runtime, std::string_view name) {
  const std::string& id = runtime.manifest().identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::string> {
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

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    out += (out.empty() ? "" : "/") + part;
  }
  return normalize(out);
}

// ---- the table ----------------------------------------------------------------------

const BasicCommandTable<BuiltinCall>& builtins() {
  using R = CommandResult;
  static const BasicCommandTable<BuiltinCall> table{
      // app
      command("plugin:app|name", Shell{}, [](Runtime& r) { return Json(r.manifest().product_name); }),
      command("plugin:app|version", Shell{}, [](Runtime& r) { return Json(r.manifest().version_text); }),
      command("plugin:app|identifier", Shell{}, [](Runtime& r) { return Json(r.manifest().identifier); }),
      command("plugin:app|shell_version", [] { return Json(kShellVersion); }),
      command("plugin:app|supports_multiple_windows", [] { return Json(true); }),
      command("plugin:app|bundle_type",
              [] {
                // Installed by the package manager when the program lives under /usr.
                char exe[PATH_MAX];
                ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
                if (n > 0 && std::string_view(exe, static_cast<std::size_t>(n)).starts_with("/usr/")) {
                  return Json("deb");
                }
                return Json(nullptr);
              }),
      command("plugin:app|register_listener", Caller{}, EventName{},
              [](ShellWindow& caller, const std::string& event) { return add_listener(caller, "app:" + event); }),
      command("plugin:app|remove_listener", Caller{}, Text{"event"}, ListenerId{},
              [](ShellWindow& caller, const std::string& event, std::uint64_t id) {
                return remove_listener(caller, "app:" + event, id);
              }),

      // event
      command("plugin:event|listen", Caller{}, EventName{},
              [](ShellWindow& caller, const std::string& event) { return add_listener(caller, event); }),
      command("plugin:event|unlisten", Caller{}, Text{"event"}, ListenerId{},
              [](ShellWindow& caller, const std::string& event, std::uint64_t id) {
                return remove_listener(caller, event, id);
              }),
      command("plugin:event|emit", Shell{}, EventName{}, Value{"payload"},
              [](Runtime& runtime, const std::string& event, Json payload) {
                runtime.emit(event, std::move(payload));
                return Json(nullptr);
              }),
      command("plugin:event|emit_to", Shell{}, Text{"target"}, EventName{}, Value{"payload"},
              [](Runtime& runtime, const std::string& target, const std::string& event, Json payload) {
                runtime.emit(event, std::move(payload), target);
                return Json(nullptr);
              }),

      // window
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
                int x = 0, y = 0;
                if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(gdk, &x, &y);
                return position_json(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|outer_position", Window{},
              [](GtkWindow* w) {
                GdkRectangle frame{};
                if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(gdk, &frame);
                return position_json(frame.x, frame.y, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|inner_size", Window{},
              [](GtkWindow* w) {
                GtkAllocation a;
                gtk_widget_get_allocation(GTK_WIDGET(w), &a);
                return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
              }),
      command("plugin:window|outer_size", Window{},
              [](GtkWindow* w) {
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
                const char* title = gtk_window_get_title(w);
                return Json(title ? title : "");
              }),
      command("plugin:window|current_monitor", Window{},
              [](GtkWindow* w) {
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
                return gdk ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk))
                           : Json(nullptr);
              }),
      command("plugin:window|primary_monitor", Window{},
              [](GtkWindow*) {
                GdkDisplay* display = gdk_display_get_default();
                GdkMonitor* primary = gdk_display_get_primary_monitor(display);
                return monitor_json(primary ? primary : gdk_display_get_monitor(display, 0));
              }),
      command("plugin:window|available_monitors", Window{},
              [](GtkWindow*) {
                GdkDisplay* display = gdk_display_get_default();
                Json list = Json::array();
                for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                  list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                }
                return list;
              }),
      command("plugin:window|monitor_from_point", Point{},
              [](std::pair<int, int> point) {
                GdkDisplay* display = gdk_display_get_default();
                return monitor_json(gdk_display_get_monitor_at_point(display, point.first, point.second));
              }),
      command("plugin:window|cursor_position", Window{},
              [](GtkWindow*) {
                int x = 0, y = 0;
                GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
                  gdk_device_get_position(pointer, nullptr, &x, &y);
                }
                return position_json(x, y, 1);
              }),
      command("plugin:window|theme", Window{},
              [](GtkWindow*) {
                gboolean prefer_dark = FALSE;
                GChars name;
                g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                             "gtk-theme-name", name.out(), nullptr);
                bool dark = prefer_dark || g_str_has_suffix(name.get(), "-dark");
                return Json(dark ? "dark" : "light");
              }),
      command("plugin:window|internal_toggle_maximize", Window{},
              [](GtkWindow* w) {
                if (window_state(w) & GDK_WINDOW_STATE_MAXIMIZED) {
                  gtk_window_unmaximize(w);
                } else {
                  gtk_window_maximize(w);
                }
                return Json(nullptr);
              }),

      // webview
      command("plugin:webview|get_all_webviews", Shell{},
              [](Runtime& runtime) {
                Json list = Json::array();
                for (const auto& entry : runtime.all()) {
                  list.push_back({{"label", entry->label}, {"windowLabel", entry->label}});
                }
                return list;
              }),
      command("plugin:webview|webview_position", Window{}, [](GtkWindow*) { return position_json(0, 0, 1); }),
      command("plugin:webview|webview_size", Target{"webview"},
              [](ShellWindow& entry) {
                GtkAllocation a;
                gtk_widget_get_allocation(GTK_WIDGET(entry.webview), &a);
                return size_json(a.width, a.height, gtk_widget_get_scale_factor(GTK_WIDGET(entry.webview)));
              }),
      command("plugin:webview|internal_toggle_devtools",
              []() -> R { return std::unexpected(std::string("developer tools are not available")); }),

      // path
      command("plugin:path|resolve_directory", Shell{}, Text{"directory"}, MaybeText{"path"},
              [](Runtime& runtime, const std::string& name, const std::optional<std::string>& path) -> R {
                auto dir = directory(runtime, name);
                if (!dir) return std::unexpected("unknown directory: " + name);
                if (path) return Json(join({*dir, *path}));
                return Json(*dir);
              }),
      command("plugin:path|resolve", Texts{"paths"},
              [](const std::vector<std::string>& parts) {
                GChars cwd(g_get_current_dir());
                std::string out = cwd.get();
                for (const std::string& part : parts) out = part.starts_with('/') ? part : out + "/" + part;
                return Json(normalize(out));
              }),
      command("plugin:path|normalize", Text{"path"}, [](const std::string& path) { return Json(normalize(path)); }),
      command("plugin:path|join", Texts{"paths"},
              [](const std::vector<std::string>& parts) { return Json(join(parts)); }),
      command("plugin:path|dirname", Text{"path"},
              [](const std::string& path) { return Json(GChars(g_path_get_dirname(path.c_str())).get()); }),
      command("plugin:path|basename", Text{"path"}, MaybeText{"ext"},
              [](const std::string& path, const std::optional<std::string>& ext) {
                std::string base = GChars(g_path_get_basename(path.c_str())).get();
                if (ext && base.ends_with(*ext)) base.resize(base.size() - ext->size());
                return Json(base);
              }),
      command("plugin:path|extname", Text{"path"},
              [](const std::string& path) -> R {
                std::string base = GChars(g_path_get_basename(path.c_str())).get();
                auto dot = base.rfind('.');
                if (dot == std::string::npos || dot == 0) return std::unexpected(std::string("path has no extension"));
                return Json(base.substr(dot + 1));
              }),
      command("plugin:path|is_absolute", Text{"path"},
              [](const std::string& path) { return Json(g_path_is_absolute(path.c_str()) != 0); }),
  };
  return table;
}

}  // namespace

bool dispatch_builtin(Runtime& runtime, ShellWindow& caller, Invoke& invoke) {
  BuiltinCall call{runtime, caller};
  return builtins().handle(call, invoke);
}

}  // namespace vemlo::shell
