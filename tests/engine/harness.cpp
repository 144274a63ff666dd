// vemlo-test-shell: the real program (manifest, command handler, set-up hook)
// opened on an address given on the command line, with the network knobs the
// engine tests need: a proxy that routes every host to the local test server,
// and the test server's certificate accepted for the hosts the tests use.
//
//   vemlo-test-shell --url URL [--label LABEL] [--proxy http://127.0.0.1:PORT]
//                    [--cert PEM --trust-host HOST ...] [--eval FILE]
//                    [--web-extensions-dir DIR] [--bare-handler]
//
// --eval FILE: after each load of the window finishes, FILE is run as the body
// of an async function in the page's own script world and its JSON result is
// printed on standard output as one line "VEMLO-TEST-REPORT <json>". This is how
// tests look into pages they can't author, such as the embedded placeholder.
//
// --update-public-key-file FILE: installers must be signed by the minisign
// key in FILE (a .pub file), as in a program built with that key. Only the
// test shell has this; the program takes its key from the build alone.
//
// --end-web-process-on COMMAND: the page's first call of COMMAND (one the page
// may make) is held, and the caller's web process is ended through the API.
// The web view then loads its address again with "relaunched=1" added to the
// query, in a new web process, and once that load is committed the held call
// is answered: a reply for a process that is gone, sent while its successor
// runs. "VEMLO-TEST-LATE-REPLY" on standard output says it was sent.
//
// --echo-on COMMAND: every call of COMMAND (one the page may make) is answered
// with what reached the command: its JSON arguments as they are, or a bytes
// payload as {"bytes": TEXT} with one character U+0000-U+00FF per byte. Tests
// see through it whether long parts arrive whole.
//
// --close-on-input: a line on standard input closes every window, as the
// window manager's close button does, so the program ends its normal way.
// --print-notices: once the window is up, each notice the shell shows above
// the page is printed as one line "VEMLO-TEST-NOTICE <json string>", then and
// whenever one appears later; "VEMLO-TEST-NOTICE-GONE <json string>" when one goes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "program/program.hpp"
#include "program/speech/read_aloud.hpp"
#include "shell/i18n.hpp"
#include "vemlo/build_config.hpp"

// The catalogues of this build tree, wherever the test shell itself lies; a
// build of this file that doesn't say finds them as the program does.
#ifndef VEMLO_BUILD_LOCALE_DIR
#define VEMLO_BUILD_LOCALE_DIR nullptr
#endif

namespace {

[[noreturn]] void die(const char* prefix, const std::string& description) {
  std::fprintf(stderr, "%s%s\n", prefix, description.c_str());
  std::abort();
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "vemlo-test-shell: %s\n"
               "usage: vemlo-test-shell --url URL [--label LABEL] [--proxy URL] [--cert PEM] "
               "[--trust-host HOST]... [--eval FILE] [--update-public-key-file FILE]"
               " [--close-on-input] [--print-notices] [--end-web-process-on COMMAND] [--echo-on COMMAND]\n",
               why.c_str());
  std::exit(2);
}

struct Options {
  std::optional<std::string> url;
  std::string label = "main";
  std::string proxy;
  std::string cert;
  std::vector<std::string> trust_hosts;
  std::string eval_file;
  std::string web_extensions_dir = VEMLO_WEB_EXTENSIONS_BUILD_DIR;
  bool bare_handler = false;
  std::optional<std::string> update_key_file;
  bool close_on_input = false;
  bool print_notices = false;
  std::string end_web_process_on;
  std::string echo_on;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--url") {
      options.url = value();
    } else if (arg == "--label") {
      options.label = value();
    } else if (arg == "--proxy") {
      options.proxy = value();
    } else if (arg == "--cert") {
      options.cert = value();
    } else if (arg == "--trust-host") {
      options.trust_hosts.push_back(value());
    } else if (arg == "--eval") {
      options.eval_file = value();
    } else if (arg == "--web-extensions-dir") {
      options.web_extensions_dir = value();
    } else if (arg == "--bare-handler") {
      options.bare_handler = true;
    } else if (arg == "--update-public-key-file") {
      options.update_key_file = value();
    } else if (arg == "--end-web-process-on") {
      options.end_web_process_on = value();
    } else if (arg == "--echo-on") {
      options.echo_on = value();
    } else if (arg == "--close-on-input") {
      options.close_on_input = true;
    } else if (arg == "--print-notices") {
      options.print_notices = true;
    } else {
      usage("unknown option " + arg);
    }
  }
  if (!options.url) usage("--url is required (an empty value shows the placeholder page)");
  if (!options.trust_hosts.empty() && options.cert.empty()) usage("--trust-host needs --cert");
  return options;
}

std::string read_file(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    std::string message = error->message;
    g_error_free(error);
    usage("cannot read " + path + ": " + message);
  }
  std::string text(contents, length);
  g_free(contents);
  return text;
}

void configure_network(WebKitWebContext* context, const Options& options) {
  if (!options.proxy.empty()) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(options.proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  if (!options.cert.empty()) {
    std::string pem = read_file(options.cert);
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), &error);
    if (!certificate) {
      std::string message = error->message;
      g_error_free(error);
      usage("bad certificate " + options.cert + ": " + message);
    }
    for (const std::string& host : options.trust_hosts) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    }
    g_object_unref(certificate);
  }
}

// --eval: one line of JSON per finished load, flushed at once so the runner
// sees it while the program keeps running.
struct Probe {
  std::string body;
};

void print_report(const std::string& json) {
  std::fprintf(stdout, "VEMLO-TEST-REPORT %s\n", json.c_str());
  std::fflush(stdout);
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    gchar* quoted = g_strescape(error ? error->message : "unknown error", nullptr);
    print_report(std::string(R"({"checks":[{"name":"eval","ok":false,"detail":")") + quoted + "\"}]}");
    g_free(quoted);
    g_clear_error(&error);
    return;
  }
  gchar* json = jsc_value_to_json(value, 0);
  print_report(json ? json : "null");
  g_free(json);
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const auto* probe = static_cast<const Probe*>(data);
  webkit_web_view_call_async_javascript_function(webview, probe->body.c_str(), static_cast<gssize>(probe->body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_probe_done, nullptr);
}

// The web view inside a window, wherever the shell placed it.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item && !found; item = item->next) found = find_web_view(GTK_WIDGET(item->data));
  g_list_free(children);
  return found;
}

// The program's set-up hook opens the window; the probe attaches to the web
// views it finds among the toplevel windows, through public toolkit calls only.
void attach_probe(const std::string& body) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (WebKitWebView* webview = find_web_view(GTK_WIDGET(item->data))) {
      g_signal_connect_data(
          webview, "load-changed", G_CALLBACK(on_load_changed), new Probe{body},
          [](gpointer data, GClosure*) { delete static_cast<Probe*>(data); }, GConnectFlags{});
    }
  }
  g_list_free(windows);
}

void collect_notices(GtkWidget* widget, bool in_notice, std::vector<std::string>& out) {
  in_notice = in_notice || GTK_IS_INFO_BAR(widget);
  if (in_notice && GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item; item = item->next) collect_notices(GTK_WIDGET(item->data), in_notice, out);
  g_list_free(children);
}

void print_notice_lines(const char* prefix, GtkWidget* widget) {
  std::vector<std::string> notices;
  collect_notices(widget, false, notices);
  for (const std::string& text : notices) std::fprintf(stdout, "%s %s\n", prefix, nlohmann::json(text).dump().c_str());
  std::fflush(stdout);
}

// Notices come and go later: every info bar that gets or loses its parent.
gboolean on_parent_set(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  if (GTK_IS_INFO_BAR(widget)) {
    print_notice_lines(gtk_widget_get_parent(widget) ? "VEMLO-TEST-NOTICE" : "VEMLO-TEST-NOTICE-GONE", widget);
  }
  return TRUE;
}

void print_notices() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) print_notice_lines("VEMLO-TEST-NOTICE", GTK_WIDGET(item->data));
  g_list_free(windows);
  g_signal_add_emission_hook(g_signal_lookup("parent-set", GTK_TYPE_WIDGET), 0, on_parent_set, nullptr, nullptr);
}

void close_on_input() {
  GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel*, GIOCondition, gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) gtk_window_close(GTK_WINDOW(item->data));
        g_list_free(windows);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  g_io_channel_unref(input);
}

}  // namespace

// --bare-handler: the engine's own round trip beside the channel, for the
// bridge benchmark: window.webkit.messageHandlers.vemloBenchBare in the page's
// world answers at once, "version" with the version and any other string with
// its length, read whole as the channel reads its parts.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  std::string answer;
  if (jsc_value_is_string(message)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    answer = std::string_view(data ? data : "", size) == "version" ? "1.0.0" : std::to_string(size);
    g_bytes_unref(bytes);
  }
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

void attach_bare_handler() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (WebKitWebView* webview = find_web_view(GTK_WIDGET(item->data))) {
      WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webview);
      webkit_user_content_manager_register_script_message_handler_with_reply(manager, "vemloBenchBare", nullptr);
      g_signal_connect(manager, "script-message-with-reply-received::vemloBenchBare", G_CALLBACK(on_bare_message),
                       nullptr);
    }
  }
  g_list_free(windows);
}

// --end-web-process-on: the held call and the web view whose process ends.
struct HeldCall {
  vemlo::shell::Responder responder;
  WebKitWebView* webview = nullptr;
  gulong terminated = 0;
  gulong committed = 0;
};

void on_relaunch_committed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* held = static_cast<HeldCall*>(data);
  g_signal_handler_disconnect(webview, held->committed);
  held->responder.respond(vemlo::shell::Json("late"));
  std::fprintf(stdout, "VEMLO-TEST-LATE-REPLY\n");
  std::fflush(stdout);
  delete held;
}

void on_held_process_ended(WebKitWebView* webview, WebKitWebProcessTerminationReason, gpointer data) {
  auto* held = static_cast<HeldCall*>(data);
  g_signal_handler_disconnect(webview, held->terminated);
  const char* uri = webkit_web_view_get_uri(webview);
  std::string again = uri ? uri : "";
  again.insert(std::min(again.find('#'), again.size()),
               again.find('?') == std::string::npos ? "?relaunched=1" : "&relaunched=1");
  held->committed = g_signal_connect(webview, "load-changed", G_CALLBACK(on_relaunch_committed), held);
  webkit_web_view_load_uri(webview, again.c_str());
}

vemlo::shell::CommandHandler end_web_process_on(std::string command, vemlo::shell::CommandHandler inner) {
  return [command = std::move(command), inner = std::move(inner), done = false](vemlo::shell::AppHandle& app,
                                                                                vemlo::shell::Invoke& invoke) mutable {
    if (done || invoke.command != command) return inner(app, invoke);
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* webview = nullptr;
    for (GList* item = windows; item && !webview; item = item->next) webview = find_web_view(GTK_WIDGET(item->data));
    g_list_free(windows);
    if (!webview) return inner(app, invoke);
    done = true;
    auto* held = new HeldCall{std::move(invoke.responder), webview};
    held->terminated = g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_held_process_ended), held);
    webkit_web_view_terminate_web_process(webview);
    return true;
  };
}

vemlo::shell::CommandHandler echo_on(std::string command, vemlo::shell::CommandHandler inner) {
  return [command = std::move(command), inner = std::move(inner)](vemlo::shell::AppHandle& app,
                                                                  vemlo::shell::Invoke& invoke) {
    if (invoke.command != command) return inner(app, invoke);
    if (const auto* bytes = std::get_if<vemlo::shell::Bytes>(&invoke.payload)) {
      std::string text;
      for (const std::uint8_t byte : *bytes) {
        if (byte < 0x80) {
          text += static_cast<char>(byte);
        } else {
          text += static_cast<char>(0xC0 | (byte >> 6));
          text += static_cast<char>(0x80 | (byte & 0x3F));
        }
      }
      invoke.responder.respond(vemlo::shell::Json{{"bytes", std::move(text)}});
    } else {
      invoke.responder.respond(std::get<vemlo::shell::Json>(std::move(invoke.payload)));
    }
    return true;
  };
}

int main(int argc, char** argv) {
  using namespace vemlo;
  Options options = parse(argc, argv);
  g_set_prgname(build::kIdentifier.data());
  g_set_application_name(build::kWindowTitle.data());
  shell::i18n::init(VEMLO_BUILD_LOCALE_DIR);

  auto manifest = program::make_manifest();
  if (!manifest) die("error while running vemlo desktop shell: ", manifest.error().message);

  shell::SetupHook setup = program::make_setup_hook({.panel_url = *options.url, .label = options.label});
  if (options.close_on_input || options.print_notices) {
    setup = [setup = std::move(setup), options](shell::AppHandle& app) {
      auto done = setup(app);
      if (done && options.print_notices) print_notices();
      if (done && options.close_on_input) close_on_input();
      return done;
    };
  }
  if (!options.eval_file.empty()) {
    setup = [setup = std::move(setup), body = read_file(options.eval_file)](shell::AppHandle& app) {
      auto done = setup(app);
      if (done) attach_probe(body);
      return done;
    };
  }

  if (options.bare_handler) {
    setup = [setup = std::move(setup)](shell::AppHandle& app) {
      auto done = setup(app);
      if (done) attach_bare_handler();
      return done;
    };
  }

  const std::string update_key = options.update_key_file ? read_file(*options.update_key_file) : "";
  shell::CommandHandler commands =
      options.update_key_file ? program::command_handler(update_key) : program::command_handler();
  if (!options.end_web_process_on.empty())
    commands = end_web_process_on(options.end_web_process_on, std::move(commands));
  if (!options.echo_on.empty()) commands = echo_on(options.echo_on, std::move(commands));
  auto app = shell::Builder(std::move(*manifest))
                 .commands(std::move(commands))
                 .setup(std::move(setup))
                 .context_menu(read_aloud::context_menu_hook())
                 .web_context([options](WebKitWebContext* context) { configure_network(context, options); })
                 .web_extensions_directory(options.web_extensions_dir)
                 .build();
  if (!app) {
    if (app.error().kind == shell::Error::Kind::toolkit)
      die("Failed to initialize gtk backend!: ", app.error().message);
    die("error while running vemlo desktop shell: ", app.error().message);
  }
  app->run();
}
