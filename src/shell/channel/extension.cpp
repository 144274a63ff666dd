// The web-process half of the command channel, loaded by the engine into
// every web process of the shell's web context.
//
// In each frame's page world it runs the page object's script (handed over
// as initialization data) with one native entry point that only the page
// object's closure holds. A call leaves as a user message that carries the
// frame's address, origin and place, read here and not from anything the
// page can set; the UI process's reply settles the call. Events for the page
// come the other way and go to the main frame's page object.
//
// Nothing here trusts the page's values: every value is type-checked before
// use, and no C++ exception crosses into the engine (callbacks are noexcept).
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shell/channel/wire.hpp"
#include "shell/gobject.hpp"

using vemlo::shell::GErrorPtr;
using vemlo::shell::Ref;
namespace wire = vemlo::shell::wire;

namespace {

std::string page_script;

// A world of our own, where the frame's origin is read: page scripts can't
// shadow `origin` there.
WebKitScriptWorld* origin_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("vemlo-shell-origin");
  return world;
}

// One per document: the entry point's state.
struct Entry {
  GWeakRef page{};  // g_weak_ref_init below
  Ref<WebKitFrame> frame;
  std::string origin;
  bool origin_read = false;

  Entry(WebKitWebPage* web_page, WebKitFrame* web_frame) : frame(Ref<WebKitFrame>::ref(web_frame)) {
    g_weak_ref_init(&page, web_page);
  }
  ~Entry() { g_weak_ref_clear(&page); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  const std::string& frame_origin() {
    if (origin_read) return origin;
    origin_read = true;
    auto context = Ref<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame.get(), origin_world()));
    if (!context) return origin = "null";
    auto value = Ref<JSCValue>::adopt(jsc_context_evaluate(context.get(), "self.origin", -1));
    jsc_context_clear_exception(context.get());
    if (value && jsc_value_is_string(value.get())) {
      vemlo::shell::GChars text(jsc_value_to_string(value.get()));
      origin = text.get();
    }
    if (origin.empty()) origin = "null";
    return origin;
  }
};

// The main frame's event sink of each page, replaced with every new document.
struct PageSink {
  Ref<JSCValue> sink;
};

const char* const kSinkKey = "vemlo-shell-sink";

void settle(JSCValue* callback, bool ok, GBytes* text) noexcept {
  JSCContext* context = jsc_value_get_context(callback);
  auto value = Ref<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, text));
  auto result = Ref<JSCValue>::adopt(
      jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok, JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
  // What the page's own promise handlers throw is theirs.
  jsc_context_clear_exception(context);
}

void settle_error(JSCValue* callback, const char* text) noexcept {
  auto bytes = Ref<GBytes>::adopt(g_bytes_new(text, std::char_traits<char>::length(text)));
  settle(callback, false, bytes.get());
}

// A string's UTF-8 text, whole (U+0000 included), as a byte-string variant.
GVariant* string_bytes(JSCValue* string) noexcept {
  auto bytes = Ref<GBytes>::adopt(jsc_value_to_string_as_bytes(string));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
}

// The parts: none, the bytes of a Uint8Array, or an array of strings. The
// engine's type tests on a value that is no object throw and report an
// exception, which costs more than the whole round trip: undefined and other
// non-objects are told apart first.
GVariant* read_parts(JSCValue* extra, bool& ok) noexcept {
  GVariantBuilder parts;
  g_variant_builder_init(&parts, G_VARIANT_TYPE("aay"));
  ok = true;
  if (jsc_value_is_undefined(extra)) return g_variant_builder_end(&parts);
  if (!jsc_value_is_object(extra)) {
    ok = false;
  } else if (jsc_value_is_typed_array(extra)) {
    if (jsc_value_typed_array_get_type(extra) != JSC_TYPED_ARRAY_UINT8) {
      ok = false;
    } else {
      gsize size = 0;
      const void* data = jsc_value_typed_array_get_data(extra, &size);
      auto bytes = Ref<GBytes>::adopt(g_bytes_new(data, size));
      g_variant_builder_add_value(&parts, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE));
    }
  } else if (jsc_value_is_array(extra)) {
    auto length = Ref<JSCValue>::adopt(jsc_value_object_get_property(extra, "length"));
    const double count = length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : -1;
    if (!(count >= 0 && count < G_MAXUINT)) ok = false;
    for (guint i = 0; ok && i < static_cast<guint>(count); ++i) {
      auto part = Ref<JSCValue>::adopt(jsc_value_object_get_property_at_index(extra, i));
      if (!part || !jsc_value_is_string(part.get())) {
        ok = false;
        break;
      }
      g_variant_builder_add_value(&parts, string_bytes(part.get()));
    }
  } else {
    ok = false;
  }
  return g_variant_builder_end(&parts);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto callback = Ref<JSCValue>::adopt(static_cast<JSCValue*>(data));
  GErrorPtr error;
  auto reply = Ref<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  if (!reply) {
    settle_error(callback.get(), error ? error->message : "no reply");
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply.get());
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kReplyType))) {
    settle_error(callback.get(), "malformed reply");
    return;
  }
  gboolean ok = FALSE;
  auto text = Ref<GVariant>::adopt(g_variant_get_child_value(parameters, 1));
  g_variant_get_child(parameters, 0, "b", &ok);
  auto bytes = Ref<GBytes>::adopt(g_variant_get_data_as_bytes(text.get()));
  settle(callback.get(), ok, bytes.get());
}

// The entry point: native(head, extra, settle). It takes its arguments as
// they are (variadic): the engine's typed parameters try to unwrap each value
// as an object first, and for a string or undefined that throws and reports
// an exception on every call.
void on_call(GPtrArray* arguments, gpointer data) noexcept {
  if (!arguments || arguments->len < 3) return;
  auto* head = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
  auto* extra = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
  auto* callback = static_cast<JSCValue*>(g_ptr_array_index(arguments, 2));
  auto* entry = static_cast<Entry*>(data);
  if (!jsc_value_is_object(callback) || !jsc_value_is_function(callback)) return;
  auto page = Ref<WebKitWebPage>::adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&entry->page)));
  if (!page) {
    settle_error(callback, "the page is gone");
    return;
  }
  bool parts_ok = false;
  auto parts = Ref<GVariant>::sink(read_parts(extra, parts_ok));
  if (!jsc_value_is_string(head) || !parts_ok) {
    settle_error(callback, "malformed call");
    return;
  }
  const char* address = webkit_frame_get_uri(entry->frame.get());
  GVariant* parameters = g_variant_new("(ssb@ay@aay)", address ? address : "", entry->frame_origin().c_str(),
                                       webkit_frame_is_main_frame(entry->frame.get()), string_bytes(head), parts.get());
  WebKitUserMessage* message = webkit_user_message_new(wire::kCallMessage, parameters);
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_reply, Ref<JSCValue>::ref(callback).release());
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) noexcept {
  auto context = Ref<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto install = Ref<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
      context.get(), page_script.data(), static_cast<gssize>(page_script.size()), "vemlo-shell:invoke.js", 1));
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    g_warning("the shell's page object failed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
    return;
  }
  if (!install || !jsc_value_is_object(install.get()) || !jsc_value_is_function(install.get())) return;
  auto native = Ref<JSCValue>::adopt(jsc_value_new_function_variadic(
      context.get(), nullptr, G_CALLBACK(on_call), new Entry(page, frame),
      [](gpointer data) { delete static_cast<Entry*>(data); }, G_TYPE_NONE));
  auto sink = Ref<JSCValue>::adopt(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context.get());
  if (webkit_frame_is_main_frame(frame)) {
    const bool callable = sink && jsc_value_is_object(sink.get()) && jsc_value_is_function(sink.get());
    auto* held = new PageSink{callable ? sink : Ref<JSCValue>()};
    g_object_set_data_full(G_OBJECT(page), kSinkKey, held, [](gpointer data) { delete static_cast<PageSink*>(data); });
  }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kEventMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto* held = static_cast<PageSink*>(g_object_get_data(G_OBJECT(page), kSinkKey));
  if (!held || !held->sink || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    return TRUE;
  }
  auto bytes = Ref<GBytes>::adopt(g_variant_get_data_as_bytes(parameters));
  JSCContext* context = jsc_value_get_context(held->sink.get());
  auto text = Ref<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
  auto result =
      Ref<JSCValue>::adopt(jsc_value_function_call(held->sink.get(), JSC_TYPE_VALUE, text.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kHelloMessage, nullptr), nullptr, nullptr,
                                       nullptr);
}

}  // namespace

// Initialization data: "(s)", the page object's script.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) noexcept {
  auto* variant = const_cast<GVariant*>(data);
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(s)"))) {
    g_warning("the shell's web extension was loaded without its page script");
    return;
  }
  const char* script = nullptr;
  g_variant_get(variant, "(&s)", &script);
  page_script = script;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
