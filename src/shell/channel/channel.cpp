#include "shell/channel/channel.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/gobject.hpp"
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
  return GChars(jsc_value_to_string(string)).get();
}

std::string value_text(JSCValue* value) { return value && jsc_value_is_string(value) ? string_text(value) : std::string(); }

// A string's UTF-8 text, whole.
std::string binary_text(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return {};
  auto bytes = Ref<GBytes>::adopt(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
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
  return Responder([reply = Ref<WebKitScriptMessageReply>::ref(reply),
                    context = Ref<JSCContext>::ref(context)](CommandResult result) {
    std::string text = result ? "1" + to_json_text(*result) : "0" + result.error();
    Ref<JSCValue> value;
    if (text.find('\0') == std::string::npos) {
      value = Ref<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
    } else {
      // An error text may quote a name holding NUL; keep it whole.
      auto bytes = Ref<GBytes>::adopt(g_bytes_new(text.data(), text.size()));
      value = Ref<JSCValue>::adopt(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
    }
    webkit_script_message_reply_return_value(reply.get(), value.get());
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

}  // namespace

WebKitUserScript* document_start_script(const std::string& source, bool top_frame_only, const char* world) {
  auto frames = top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  if (world) {
    return webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                            nullptr, nullptr);
  }
  return webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}


void install_channel(WebKitUserContentManager* manager, std::weak_ptr<Runtime> runtime, const std::string& label,
                     bool global_script_object) {
  // A handler with reply, visible only to the isolated world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName, kIsolatedWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_channel_message), new Channel{std::move(runtime), label},
                        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags{});

  static const std::string relay = embedded_text(embedded::shell_relay_js, embedded::shell_relay_js_size);
  static const std::string invoke = embedded_text(embedded::shell_invoke_js, embedded::shell_invoke_js_size);
  auto add = [manager](WebKitUserScript* script) {
    webkit_user_content_manager_add_script(manager, Ref<WebKitUserScript>::adopt(script).get());
  };
  add(document_start_script(relay, false, kIsolatedWorld));
  if (global_script_object) add(document_start_script(invoke, false, nullptr));
}

}  // namespace vemlo::shell
