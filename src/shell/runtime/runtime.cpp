#include "shell/runtime/runtime.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "shell/assets.hpp"
#include "shell/assets/scheme.hpp"
#include "shell/channel/channel.hpp"
#include "shell/data/network_process.hpp"
#include "shell/data/website_data.hpp"
#include "shell/i18n.hpp"
#include "shell/reading/accessible_name.hpp"
#include "shell/reading/persian_face.hpp"
#include "shell/reading/spelling.hpp"
#include "shell/runtime/builtins.hpp"
#include "shell/window/behaviours.hpp"
#include "shell/window/downloads.hpp"
#include "shell/window/full_disk.hpp"
#include "shell/window/script_dialog.hpp"
#include "shell/window/window.hpp"

namespace vemlo::shell {
namespace {

// Runs `fn` on the main loop, keeping the runtime alive until it has run.
template <class Fn>
void on_main_loop(std::shared_ptr<Runtime> runtime, Fn fn) {
  struct Task {
    std::shared_ptr<Runtime> runtime;
    Fn fn;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* task = static_cast<Task*>(data);
        task->fn(*task->runtime);
        return G_SOURCE_REMOVE;
      },
      new Task{std::move(runtime), std::move(fn)}, delete_as<Task>);
}

// GApplication connects to the session bus as it registers, at the start of
// its run, and waits for the connection. Asked for here, the connection is
// made on GIO's worker thread while the toolkit and the web context are made,
// and the registration finds it ready (the bus object is shared). Only where
// there is a bus to connect to: without one, GLib tries to start one through
// X first, forking this process, and the registration would try again.
void connect_session_bus_early() {
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return;
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GErrorPtr error;
        if (GDBusConnection* bus = g_bus_get_finish(result, error.out())) g_object_unref(bus);
      },
      nullptr);
}

}  // namespace

Runtime::Runtime(Manifest manifest, CommandHandler handler, SetupHook setup, WebContextHook web_context,
                 std::string web_extensions_directory)
    : manifest_(std::move(manifest)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      web_context_hook_(std::move(web_context)),
      web_extensions_directory_(std::move(web_extensions_directory)) {}

Runtime::~Runtime() = default;

bool Runtime::manage(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard lock(state_mutex_);
  return states_.emplace(type, std::move(state)).second;
}

void* Runtime::state(std::type_index type) const {
  std::lock_guard lock(state_mutex_);
  auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second.get();
}

ShellWindow* Runtime::find(std::string_view label) {
  for (auto& entry : webviews_) {
    if (entry->label == label) return entry.get();
  }
  return nullptr;
}

Result<void> Runtime::start_toolkit() {
  connect_session_bus_early();
  GErrorPtr error;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error.out())) {
    const char* display = gdk_get_display_arg_name();
    std::string message = error ? error->message : "cannot open display: " + std::string(display ? display : "");
    return fail(std::move(message), Error::Kind::toolkit);
  }
  reading::name_accessible_application();
  // The Persian face is looked up beside the rest of the start. GTK still
  // unsets DESKTOP_AUTOSTART_ID as the application starts; while that is set,
  // the environment would change under fontconfig's reads, so the look-up
  // waits for the first window instead.
  if (!g_getenv("DESKTOP_AUTOSTART_ID")) reading::look_up_persian_family_early();

  const RgbaImage& icon = manifest_.default_window_icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.pixels.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    auto bytes = Ref<GBytes>::adopt(g_bytes_new_static(icon.pixels.data(), icon.pixels.size()));
    auto pixbuf = Ref<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
    gtk_window_set_default_icon(pixbuf.get());
  }

  // No application ID: nothing is claimed on the session bus and every start
  // is an independent instance.
  gtk_app_ = Ref<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(gtk_app_.get(), "activate", G_CALLBACK(on_activate), this);
  return {};
}

void Runtime::on_activate(GtkApplication*, gpointer self) {
  auto* runtime = static_cast<Runtime*>(self);
  if (runtime->setup_done_) return;
  runtime->setup_done_ = true;
  if (!runtime->setup_) return;
  AppHandle app(runtime->shared_from_this());
  if (auto done = runtime->setup_(app); !done) {
    std::fprintf(stderr, "Failed to setup app: %s\n", done.error().message.c_str());
    std::abort();
  }
}

void Runtime::run() {
  // A terminal's Ctrl-C, a session's end or `kill` end the program as closing
  // the window does, through the loop, so the engine keeps its website data
  // and exit hooks run; the status is the shell's usual 128 + signal number.
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signo,
        [](gpointer data) -> gboolean {
          auto* signal = static_cast<std::pair<Runtime*, int>*>(data);
          signal->first->request_exit(128 + signal->second);
          return G_SOURCE_CONTINUE;
        },
        new std::pair<Runtime*, int>(this, signo), delete_as<std::pair<Runtime*, int>>);
  }
  loop_running_ = true;
  int status = g_application_run(G_APPLICATION(gtk_app_.get()), 0, nullptr);
  loop_running_ = false;
  if (exit_requested_) status = exit_status_;
  // Windows go first, so web views end their engine processes in order; the
  // website data last, once nothing is left to change it.
  while (!webviews_.empty()) gtk_widget_destroy(GTK_WIDGET(webviews_.back()->window));
  cancel_running_downloads();
  for (auto& hook : exit_hooks_) hook();
  end_website_data();
  std::fflush(nullptr);
  std::exit(status);
}

void Runtime::end_website_data() {
  // With its last web context gone the engine writes what the pages stored
  // and ends its network process. Leaving before that would let the next
  // start read the data before it is there. The process is looked for only
  // now: the look-up reads all of /proc, and at the start it would hold up
  // the page's load by a few milliseconds.
  auto network_process = context_ ? data::NetworkProcess::find() : data::NetworkProcess();
  context_ = {};
  if (!network_process.wait_for_end(kWebsiteDataBound)) {
    std::fprintf(
        stderr, "vemlo: the engine's network process had not ended %lld ms after the program's; leaving it to finish\n",
        static_cast<long long>(kWebsiteDataBound.count()));
  }
}

void Runtime::on_exit(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }

void Runtime::post(std::move_only_function<void()> task) {
  on_main_loop(shared_from_this(), [task = std::move(task)](Runtime&) mutable { task(); });
}

bool Runtime::request_exit(int status) {
  if (!loop_running_) return false;
  exit_status_ = status;
  exit_requested_ = true;
  on_main_loop(shared_from_this(), [](Runtime& runtime) { g_application_quit(G_APPLICATION(runtime.gtk_app_.get())); });
  return true;
}

void Runtime::on_window_destroyed(GtkWidget* widget, gpointer self) {
  auto* runtime = static_cast<Runtime*>(self);
  std::erase_if(runtime->webviews_, [widget](const auto& entry) { return GTK_WIDGET(entry->window) == widget; });
}

void Runtime::dispatch(ShellWindow& entry, Invoke invoke) {
  Routes routes{
      [this, &entry](Invoke& call) { return dispatch_builtin(*this, entry, call); },
      // The program's commands: src/program/commands.cpp (see CommandHandler).
      handler_ ? Route([this](Invoke& call) {
        AppHandle app(shared_from_this());
        return handler_(app, call);
      })
               : Route(),
  };
  shell::dispatch(manifest_.access_rules, std::move(invoke), routes);
}

std::shared_ptr<const ChannelHost> Runtime::channel_host() {
  if (channel_host_) return channel_host_;
  // A message may arrive while the runtime is going: it then finds no window.
  std::weak_ptr<Runtime> self = weak_from_this();
  channel_host_ = std::make_shared<const ChannelHost>(ChannelHost{
      [self](std::string_view label) -> ShellWindow* {
        auto runtime = self.lock();
        return runtime ? runtime->find(label) : nullptr;
      },
      [self](std::string_view command, const Caller& caller) -> std::optional<std::string> {
        auto runtime = self.lock();
        if (!runtime) return refusal_text(command);
        return refusal(runtime->manifest_.access_rules, command, caller);
      },
      [self](ShellWindow& window, Invoke invoke) {
        if (auto runtime = self.lock()) runtime->dispatch(window, std::move(invoke));
      },
  });
  return channel_host_;
}

void Runtime::emit(std::string event, Json payload, std::optional<std::string> target_label) {
  if (g_main_context_is_owner(g_main_context_default())) {
    emit_now(event, payload, target_label);
    return;
  }
  on_main_loop(shared_from_this(),
               [event = std::move(event), payload = std::move(payload),
                target = std::move(target_label)](Runtime& runtime) { runtime.emit_now(event, payload, target); });
}

void Runtime::emit_now(const std::string& event, const Json& payload, const std::optional<std::string>& target) {
  for (auto& entry : webviews_) {
    if (target && entry->label != *target) continue;
    auto it = entry->listeners.find(event);
    if (it == entry->listeners.end() || it->second.empty()) continue;
    send_event(*entry, Json{{"event", event}, {"ids", it->second}, {"payload", payload}});
  }
}

namespace {

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  auto* entry = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) entry->loading_provisionally = true;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document starts without listeners.
  entry->listeners.clear();
  entry->loading_provisionally = false;
  const char* uri = webkit_web_view_get_uri(webview);
  entry->shown_uri = uri ? uri : "";
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError*, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<ShellWindow*>(data)->loading_provisionally = false;
  return FALSE;
}

// Same-document navigations (fragments, the history API) move the shown
// document's address without a new load.
void on_uri_changed(WebKitWebView* webview, GParamSpec*, gpointer data) {
  auto* entry = static_cast<ShellWindow*>(data);
  if (entry->loading_provisionally) return;
  const char* uri = webkit_web_view_get_uri(webview);
  entry->shown_uri = uri ? uri : "";
}

}  // namespace

Result<WebKitWebContext*> Runtime::web_context() {
  if (context_) return context_.get();
  // The engine starts its network process in here; it must not end with a
  // signal for the program's whole process group before it has written the
  // website data. It ends with its connection to this process instead.
  data::HoldEndingSignals held;
  // Without its module no page gets the page object: better no window.
  std::string extensions;
  if (manifest_.global_script_object) {
    auto found = find_web_extension(web_extensions_directory_);
    if (!found) return std::unexpected(found.error());
    extensions = std::move(*found);
  }
  auto data = data::open_website_data(manifest_.identifier);
  if (!data) return std::unexpected(data.error());
  context_ = std::move(data->context);
  website_data_in_memory_ = data->in_memory;
  instance_lock_ = std::move(data->lock);
  register_asset_scheme(context_.get(), manifest_);
  prepare_channel(context_.get(), extensions, manifest_.global_script_object);
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  if (web_context_hook_) web_context_hook_(context_.get());
  return context_.get();
}

void Runtime::connect_early(const std::string& host) {
  // The connection itself is the engine's: the start of the load (before the
  // web process runs) has the network process open one, and the page's first
  // request waits for it and goes out on it. A request of the program's own
  // sent now to open a spare one (a download) makes things worse: it reaches
  // the network process with the load's, while that process is still
  // starting, takes over the engine's half-made connection, and the page's
  // request then waits for a second one. Answered with an error (a 404), it
  // closes its connection besides.
  if (auto context = web_context()) webkit_web_context_prefetch_dns(*context, host.c_str());
}

Result<void> Runtime::create_window(WindowOptions options) {
  if (find(options.label)) return fail("a window labelled '" + options.label + "' already exists");
  auto context = web_context();
  if (!context) return std::unexpected(context.error());

  auto entry = std::make_unique<ShellWindow>();
  entry->label = options.label;
  entry->content_manager = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = entry->content_manager.get();
  for (const InitScript& script : options.init_scripts) {
    auto user_script = Ref<WebKitUserScript>::adopt(document_start_script(script.source, script.top_frame_only));
    webkit_user_content_manager_add_script(manager, user_script.get());
  }

  auto settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), options.developer_tools);
  reading::apply_persian_face(settings.get());
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
                                               manager, "settings", settings.get(), nullptr));
  entry->webview = webview;
  reading::enable_spell_checking_on_first_edit(*context, webview);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), entry.get());
  g_signal_connect(webview, "load-failed", G_CALLBACK(on_load_failed), entry.get());
  g_signal_connect(webview, "notify::uri", G_CALLBACK(on_uri_changed), entry.get());
  if (manifest_.global_script_object) install_channel(*entry, channel_host());
  guard_asset_scheme(*entry);
  // The load starts before the window is built: the web process starts and
  // the request goes out while GTK makes and shows the window.
  if (auto* web = std::get_if<WebAddress>(&options.content)) {
    webkit_web_view_load_uri(webview, web->href.c_str());
  } else {
    std::string address = std::string(kAssetOrigin) + "/" + std::get<AssetPath>(options.content).path;
    expect_asset_load(*entry, address);
    webkit_web_view_load_uri(webview, address.c_str());
  }

  build_toplevel(*entry, options);
  attach_script_dialogs(*entry);
  if (website_data_in_memory_) {
    // Translators: shown above the page of a second window while the first keeps the website data.
    show_notice(*entry, _("Changes made in this window won't be kept, because another window of the program is open."),
                GTK_MESSAGE_WARNING);
  }
  GtkWindow* window = entry->window;
  gtk_application_add_window(gtk_app_.get(), window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  attach_desktop_behaviours(*entry, *this);

  webviews_.push_back(std::move(entry));
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(webview));
  if (!website_data_in_memory_ && !watching_disk_) {
    watching_disk_ = true;
    watch_for_full_disk(*this, data::data_directory(manifest_.identifier));
  }
  return {};
}

}  // namespace vemlo::shell
