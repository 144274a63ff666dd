// Windows, web views, the command channel and the embedded-asset scheme.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "shell/json_reader.hpp"
#include "shell/runtime.hpp"
#include "url/url.hpp"

namespace vemlo::embedded {
extern const unsigned char shell_invoke_js[];
extern const std::size_t shell_invoke_js_size;
extern const unsigned char shell_relay_js[];
extern const std::size_t shell_relay_js_size;
}  // namespace vemlo::embedded

namespace vemlo::shell {
namespace {

std::string embedded_text(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string os_error(int errnum) {
  return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; then the identifier.
std::string data_directory(const std::string& identifier) {
  const char* xdg = g_getenv("XDG_DATA_HOME");
  std::string base = (xdg && g_path_is_absolute(xdg)) ? std::string(xdg)
                                                      : std::string(g_get_home_dir()) + "/.local/share";
  return base + "/" + identifier;
}

// The cookie file holds login secrets: the directory is the owner's alone.
Result<void> make_private_directory(const std::string& path) {
  GString_ parent(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(parent.get(), 0755) != 0) {
    return fail("cannot create " + std::string(parent.get()) + ": " + os_error(errno));
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + path + ": " + os_error(errno));
  }
  return {};
}

void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* runtime = static_cast<Runtime*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = load_asset(runtime->manifest().assets, path ? path : "");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             body);
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = Ref<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Who is calling: a page of our own asset scheme is local; anything else is
// represented by the frame's full address.
std::optional<std::string> caller_url(std::string_view href) {
  // A page makes its calls from one address: remember the last answer.
  static std::string last_href;
  static bool last_local = false;
  if (href != last_href) {
    auto parsed = url::Url::parse(href);
    last_local = parsed && parsed->scheme() == kAssetScheme;
    last_href = href;
  }
  if (last_local) return std::nullopt;
  return std::string(href);
}

// A string's UTF-8 text up to its first U+0000, if it has one. The page never
// sends U+0000 in call texts or parts: JSON escapes it, and strings that hold
// it stay in the JSON text.
std::string string_text(JSCValue* string) {
  GString_ text(jsc_value_to_string(string));
  return text.get();
}

std::string value_text(JSCValue* value) { return value && jsc_value_is_string(value) ? string_text(value) : std::string(); }

// A string's UTF-8 text, whole.
std::string binary_text(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

std::string element_text(JSCValue* array, guint index) {
  auto value = Ref<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
  return value_text(value.get());
}

// Puts the long strings the page sent as parts back in place of their markers.
bool restore_parts(Json& value, const std::string& marker, JSCValue* message) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!text.starts_with(marker)) return true;
    std::uint64_t index = 0;
    auto digits = std::string_view(text).substr(marker.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc{} || end != digits.data() + digits.size() || index >= G_MAXUINT - 1) return false;
    auto part = Ref<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, static_cast<guint>(index + 1)));
    if (!part || !jsc_value_is_string(part.get())) return false;
    value = value_text(part.get());
    return true;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) {
      if (!restore_parts(item, marker, message)) return false;
    }
  }
  return true;
}

// Bytes arrive as a string of code points 0-255, UTF-8 encoded by the engine.
std::optional<Bytes> binary_string_bytes(std::string_view utf8) {
  Bytes out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c);
    } else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
      out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// A call as the relay posts it: the text "address\nkind\nname\nbody", alone
// or as the first element of an array whose further elements are its parts.
//   kind "json":        the body is the arguments as JSON text;
//        "bytes":       the arguments are raw bytes, element 1, as a string
//                       of code points 0-255; the body is empty;
//        "parts NONCE": JSON text in which each string
//                       "\u0000vemlo-part:NONCE:I" stands for element I + 1.
//   name is the command name as a JSON string. No line of the first three
//   holds a line feed: addresses can't, and JSON escapes them.
struct CallText {
  std::string_view address;
  std::string_view kind;
  std::string_view name;
  std::string_view body;
};

std::optional<CallText> split_call(std::string_view text) {
  CallText call;
  for (std::string_view* field : {&call.address, &call.kind, &call.name}) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    *field = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  call.body = text;
  return call;
}

// The command name, a JSON string: almost always one without escapes, whose
// text is the name itself.
std::optional<std::string> read_name(std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"') {
    std::string_view inner = literal.substr(1, literal.size() - 2);
    if (std::ranges::none_of(inner, [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
      return std::string(inner);
    }
  }
  auto value = read_json(literal);
  if (!value || !value->is_string()) return std::nullopt;
  return std::move(value->get_ref<std::string&>());
}

Responder reply_through(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return Responder([reply, context](CommandResult result) {
    std::string text = result ? "1" + to_json_text(*result) : "0" + result.error();
    JSCValue* value;
    if (text.find('\0') == std::string::npos) {
      value = jsc_value_new_string(context, text.c_str());
    } else {
      // An error text may quote a name holding NUL; keep it whole.
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      value = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

struct Channel {
  std::weak_ptr<Runtime> runtime;
  std::string label;
};

gboolean on_channel_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  Responder responder = reply_through(reply, jsc_value_get_context(message));
  auto runtime = channel->runtime.lock();
  WebViewEntry* entry = runtime ? runtime->find(channel->label) : nullptr;
  // Most calls are a plain string; only calls with parts come as an array.
  const bool has_parts = !jsc_value_is_string(message) && jsc_value_is_array(message);
  const std::string text = has_parts ? element_text(message, 0) : string_text(message);
  auto call = split_call(text);
  auto name = call ? read_name(call->name) : std::nullopt;
  const bool bytes = call && call->kind == "bytes";
  const bool json = call && (call->kind == "json" || call->kind.starts_with("parts "));
  if (!entry || !name || !(bytes || json)) {
    responder.respond(std::unexpected(std::string("malformed call")));
    return TRUE;
  }

  Invoke invoke;
  invoke.command = std::move(*name);
  invoke.caller = Caller{entry->label, entry->label, caller_url(call->address)};
  invoke.responder = std::move(responder);
  if (bytes) {
    auto part = Ref<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, 1));
    auto payload = binary_string_bytes(binary_text(part.get()));
    invoke.payload = payload ? std::move(*payload) : Bytes{};
  } else {
    auto args = read_json(call->body);
    // Refused arguments (text that isn't JSON, a lone surrogate) still meet
    // the access check first.
    bool restored = true;
    if (args && call->kind != "json") {
      std::string marker = std::string("\0vemlo-part:", 12) + std::string(call->kind.substr(6)) + ":";
      restored = has_parts && restore_parts(*args, marker, message);
    }
    invoke.malformed_payload = !args || !restored;
    invoke.payload = args ? std::move(*args) : Json();
  }
  runtime->dispatch(*entry, std::move(invoke));
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document starts without listeners.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebViewEntry*>(data)->listeners.clear();
}

WebKitUserScript* document_start_script(const std::string& source, bool top_frame_only, const char* world) {
  auto frames = top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  if (world) {
    return webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                            nullptr, nullptr);
  }
  return webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

}  // namespace

Result<WebKitWebContext*> Runtime::web_context() {
  if (context_) return context_.get();
  std::string dir = data_directory(manifest_.identifier);
  if (auto made = make_private_directory(dir); !made) return std::unexpected(made.error());

  auto data_manager = Ref<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(),
      nullptr)));
  context_ = Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  WebKitWebContext* context = context_.get();

  std::string cookies = dir + "/cookies";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);

  std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (web_context_hook_) web_context_hook_(context);
  return context;
}

Result<void> Runtime::create_window(WindowOptions options) {
  if (find(options.label)) return fail("a window labelled '" + options.label + "' already exists");
  auto context = web_context();
  if (!context) return std::unexpected(context.error());

  auto entry = std::make_unique<WebViewEntry>();
  entry->label = options.label;
  entry->content_manager = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = entry->content_manager.get();

  // The channel: a handler with reply, visible only to the isolated world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName, kIsolatedWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_channel_message),
                        new Channel{weak_from_this(), options.label},
                        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags{});

  static const std::string relay = embedded_text(embedded::shell_relay_js, embedded::shell_relay_js_size);
  static const std::string invoke = embedded_text(embedded::shell_invoke_js, embedded::shell_invoke_js_size);
  std::vector<WebKitUserScript*> scripts{document_start_script(relay, false, kIsolatedWorld)};
  if (manifest_.global_script_object) scripts.push_back(document_start_script(invoke, false, nullptr));
  for (const InitScript& script : options.init_scripts) {
    scripts.push_back(document_start_script(script.source, script.top_frame_only, nullptr));
  }
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  auto settings = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), options.developer_tools);
  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context, "user-content-manager",
                                               manager, "settings", settings.get(), nullptr));
  entry->webview = webview;
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), entry.get());

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  entry->window = window;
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
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
  gtk_application_add_window(gtk_app_.get(), window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);

  if (auto* web = std::get_if<WebAddress>(&options.content)) {
    webkit_web_view_load_uri(webview, web->href.c_str());
  } else {
    std::string address = std::string(kAssetOrigin) + "/" + std::get<AssetPath>(options.content).path;
    webkit_web_view_load_uri(webview, address.c_str());
  }
  webviews_.push_back(std::move(entry));
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_widget_grab_focus(GTK_WIDGET(webview));
  return {};
}

}  // namespace vemlo::shell
