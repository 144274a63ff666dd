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
// The entry point and the settling of calls use the engine's C interface
// (JavaScriptCore's JSValueRef and friends): its GObject interface wraps
// every argument and result in a new object, a few microseconds per call,
// which is most of what the channel adds to the engine's own round trip.
//
// Parts of a few kilobytes or more leave beside the message, in sealed memfds
// (sealed.hpp): the engine copies a message's body several times on its way.
//
// Nothing here trusts the page's values: every value is type-checked before
// use, and no C++ exception crosses into the engine (callbacks are noexcept).
#include <JavaScriptCore/JavaScript.h>
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/channel/sealed.hpp"
#include "shell/channel/wire.hpp"
#include "shell/support/gobject.hpp"
#include "text/utf8.hpp"

using vemlo::shell::attach_owned;
using vemlo::shell::bytes_owning;
using vemlo::shell::GErrorPtr;
using vemlo::shell::Ref;
namespace wire = vemlo::shell::wire;

namespace {

// A JSStringRef of our own, released when it goes.
class JsString {
 public:
  explicit JsString(JSStringRef string) : string_(string) {}
  ~JsString() {
    if (string_) JSStringRelease(string_);
  }
  JsString(const JsString&) = delete;
  JsString& operator=(const JsString&) = delete;
  JSStringRef get() const { return string_; }

 private:
  JSStringRef string_;
};

// The page object's script and its name, made once for every frame.
JSStringRef page_script = nullptr;
JSStringRef page_script_name = nullptr;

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
// The protected sink keeps its global object, and so its context, alive.
struct PageSink {
  JSGlobalContextRef context = nullptr;
  JSObjectRef sink = nullptr;

  PageSink(JSGlobalContextRef global, JSObjectRef function) : context(global), sink(function) {
    if (sink) JSValueProtect(context, sink);
  }
  ~PageSink() {
    if (sink) JSValueUnprotect(context, sink);
  }
  PageSink(const PageSink&) = delete;
  PageSink& operator=(const PageSink&) = delete;
};

const char* const kSinkKey = "vemlo-shell-sink";

// A call waiting for its reply: the page object's settle function, protected
// until then, which keeps its global object (the context) alive as well.
struct Pending {
  JSGlobalContextRef context;
  JSObjectRef settle;
};

// A JavaScript string of UTF-8 text. Text without U+0000 goes to the engine
// as a C string; text with it is put together from its pieces, so that it
// stays whole. Text that isn't UTF-8 becomes the empty string.
JSStringRef make_string(std::string_view text) {
  if (std::memchr(text.data(), '\0', text.size()) == nullptr)
    return JSStringCreateWithUTF8CString(std::string(text).c_str());
  std::u16string units;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    JsString piece(JSStringCreateWithUTF8CString(std::string(text.substr(start, end - start)).c_str()));
    const JSChar* characters = JSStringGetCharactersPtr(piece.get());
    if (characters) units.append(reinterpret_cast<const char16_t*>(characters), JSStringGetLength(piece.get()));
    if (end == text.size()) break;
    units.push_back(u'\0');
    start = end + 1;
  }
  return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
}

// The common small answers, made directly: null, true, false and a string of
// printable ASCII without escapes. Starting the engine's JSON reader costs
// more than the rest of settling such an answer. nullptr for anything else.
JSValueRef simple_value(JSContextRef context, std::string_view json) {
  if (json == "null") return JSValueMakeNull(context);
  if (json == "true" || json == "false") return JSValueMakeBoolean(context, json == "true");
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return nullptr;
  const std::string_view inner = json.substr(1, json.size() - 2);
  for (const char c : inner) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return nullptr;
  }
  JsString string(JSStringCreateWithUTF8CString(std::string(inner).c_str()));
  return JSValueMakeString(context, string.get());
}

// settle(ok, value): the value read from its JSON text when ok, else the error text.
void settle(JSContextRef context, JSObjectRef function, bool ok, std::string_view text) noexcept {
  JSValueRef arguments[2] = {nullptr, ok ? simple_value(context, text) : nullptr};
  if (arguments[1]) {
    arguments[0] = JSValueMakeBoolean(context, true);
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(context, function, nullptr, 2, arguments, &exception);
    return;
  }
  JsString string(make_string(text));
  if (ok) arguments[1] = JSValueMakeFromJSONString(context, string.get());
  if (!arguments[1]) {
    if (ok) {
      JsString malformed(JSStringCreateWithUTF8CString("malformed reply"));
      arguments[1] = JSValueMakeString(context, malformed.get());
      ok = false;
    } else {
      arguments[1] = JSValueMakeString(context, string.get());
    }
  }
  arguments[0] = JSValueMakeBoolean(context, ok);
  // What the page's own promise handlers throw is theirs.
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context, function, nullptr, 2, arguments, &exception);
}

// A string's UTF-8 text, whole (U+0000 included).
GBytes* utf8_of(JSStringRef string) noexcept {
  const std::size_t capacity = string ? JSStringGetMaximumUTF8CStringSize(string) : 0;
  if (capacity == 0) return g_bytes_new(nullptr, 0);
  auto* buffer = static_cast<char*>(g_malloc(capacity));
  // The count includes the NUL written after the text.
  const std::size_t written = JSStringGetUTF8CString(string, buffer, capacity);
  return g_bytes_new_take(buffer, written > 0 ? written - 1 : 0);
}

// The same as a byte-string variant.
GVariant* string_bytes(JSContextRef context, JSValueRef value) noexcept {
  JsString string(JSValueToStringCopy(context, value, nullptr));
  auto bytes = Ref<GBytes>::adopt(utf8_of(string.get()));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
}

// A string's UTF-8 text, whole (U+0000 included).
std::string string_text(JSContextRef context, JSValueRef value) {
  JsString string(JSValueToStringCopy(context, value, nullptr));
  std::string text;
  if (!string.get()) return text;
  text.resize(JSStringGetMaximumUTF8CStringSize(string.get()));
  const std::size_t written = JSStringGetUTF8CString(string.get(), text.data(), text.size());
  text.resize(written > 0 ? written - 1 : 0);
  return text;
}

// A variant of serialised parameters held in a string.
GVariant* serialised(const GVariantType* type, std::string parameters) {
  auto bytes = bytes_owning(std::move(parameters));
  return g_variant_new_from_bytes(type, bytes.get(), TRUE);
}

// No parts, the same value for every call that has none.
GVariant* no_parts() {
  static GVariant* none = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, nullptr, 0));
  return none;
}

// A part this long leaves in a sealed memfd beside the message (sealed.hpp).
// From here up the file's few calls cost less than the engine's copies of a
// message: measured 1.04-1.13x the bare transport's throughput at 4 KiB this
// way against 0.89-1.02x inside the message, 1.44-1.53x against 1.11-1.19x at
// 16 KiB. The page object cuts out no shorter string.
constexpr std::size_t kSealedPartSize = 4096;

// The parts that travel in sealed memfds: their descriptors, and their
// indices among the parts ("au"), where each stands as an empty byte string.
struct SealedParts {
  std::vector<vemlo::shell::UniqueFd> fds;
  std::vector<guint32> indices;

  GVariant* add(vemlo::shell::UniqueFd fd, guint32 index) {
    fds.push_back(std::move(fd));
    indices.push_back(index);
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, nullptr, 0, TRUE, nullptr, nullptr);
  }
};

// One part, inside the message or, when long, in a sealed memfd. `bytes`
// holds `data` when the caller has it so already.
GVariant* part_value(const char* data, std::size_t size, GBytes* bytes, SealedParts& sealed, guint32 index) noexcept {
  if (size >= kSealedPartSize) {
    // Where memfds are refused, the part goes inside the message after all.
    if (auto fd = vemlo::shell::sealed::seal_bytes({data, size})) return sealed.add(std::move(fd), index);
  }
  auto owned = bytes ? Ref<GBytes>::ref(bytes) : Ref<GBytes>::adopt(g_bytes_new(data, size));
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, owned.get(), TRUE);
}

// The page world's String.prototype.slice, taken before any page script ran,
// as a property of the frame's native entry point (which no page script can
// reach either).
const char* const kSliceName = "vemlo-slice";
const char* const kSliceScript = "Function.prototype.call.bind(String.prototype.slice)";

// A long string goes into its memfd this many code units at a time.
constexpr std::size_t kPieceUnits = std::size_t{1} << 20;

// A long string's UTF-8 text straight into a sealed memfd, a piece at a time
// (its UTF-16 units, converted here): the engine's own encoder takes more than
// twice as long and wants a buffer three times the whole text. Invalid where
// anything fails.
vemlo::shell::UniqueFd seal_string(JSContextRef context, JSObjectRef function, JSValueRef string,
                                   std::size_t length) noexcept {
  static JSStringRef slice_name = JSStringCreateWithUTF8CString(kSliceName);
  JSValueRef slice_value = JSObjectGetProperty(context, function, slice_name, nullptr);
  JSObjectRef slice =
      slice_value && JSValueIsObject(context, slice_value) ? JSValueToObject(context, slice_value, nullptr) : nullptr;
  if (!slice) return {};
  auto writer = vemlo::shell::sealed::SealedWriter::open();
  auto buffer = std::make_unique_for_overwrite<char[]>(3 * std::min(length, kPieceUnits));
  for (std::size_t start = 0; writer && start < length;) {
    const std::size_t end = std::min(length, start + kPieceUnits);
    JSValueRef arguments[] = {string, JSValueMakeNumber(context, static_cast<double>(start)),
                              JSValueMakeNumber(context, static_cast<double>(end))};
    JSValueRef exception = nullptr;
    JSValueRef piece_value = JSObjectCallAsFunction(context, slice, nullptr, 3, arguments, &exception);
    if (exception || !piece_value || !JSValueIsString(context, piece_value)) return {};
    JsString piece(JSValueToStringCopy(context, piece_value, nullptr));
    std::size_t count = piece.get() ? JSStringGetLength(piece.get()) : 0;
    if (count != end - start) return {};
    const auto* units = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(piece.get()));
    // A pair cut by the piece's end waits for the next piece.
    if (end < length && count > 1 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
    writer.write({buffer.get(), vemlo::utf8::from_utf16({units, count}, buffer.get())});
    start += count;
  }
  return std::move(writer).seal();
}

// A string as part `index`: a long one straight into its memfd, a shorter one
// through the engine's encoder (and into a memfd all the same when its UTF-8
// is long).
GVariant* string_part(JSContextRef context, JSObjectRef function, JSValueRef string, SealedParts& sealed,
                      guint32 index) noexcept {
  JsString text(JSValueToStringCopy(context, string, nullptr));
  const std::size_t length = text.get() ? JSStringGetLength(text.get()) : 0;
  // UTF-8 takes a byte or more for each code unit.
  if (length >= kSealedPartSize) {
    if (auto fd = seal_string(context, function, string, length)) return sealed.add(std::move(fd), index);
  }
  auto bytes = Ref<GBytes>::adopt(utf8_of(text.get()));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return part_value(data, size, bytes.get(), sealed, index);
}

// The bytes of a Uint8Array as one part; nullptr for any other typed array.
GVariant* typed_array_part(JSContextRef context, JSObjectRef object, SealedParts& sealed) noexcept {
  if (JSValueGetTypedArrayType(context, object, nullptr) != kJSTypedArrayTypeUint8Array) return nullptr;
  // The pointer is to the start of the buffer, not of the view.
  const auto* data = static_cast<const char*>(JSObjectGetTypedArrayBytesPtr(context, object, nullptr));
  const std::size_t offset = JSObjectGetTypedArrayByteOffset(context, object, nullptr);
  const std::size_t size = JSObjectGetTypedArrayByteLength(context, object, nullptr);
  return part_value(data ? data + offset : nullptr, data ? size : 0, nullptr, sealed, 0);
}

// The parts: none, the bytes of a Uint8Array, or an array of strings.
// Anything else is malformed (nullptr).
GVariant* read_parts(JSContextRef context, JSObjectRef function, JSValueRef extra, SealedParts& sealed) noexcept {
  if (JSValueIsUndefined(context, extra)) return g_variant_ref(no_parts());
  if (!JSValueIsObject(context, extra)) return nullptr;
  JSObjectRef object = JSValueToObject(context, extra, nullptr);
  if (!object) return nullptr;
  GVariantBuilder parts;
  g_variant_builder_init(&parts, G_VARIANT_TYPE("aay"));
  bool ok = true;
  if (JSValueGetTypedArrayType(context, extra, nullptr) != kJSTypedArrayTypeNone) {
    GVariant* part = typed_array_part(context, object, sealed);
    if (part) g_variant_builder_add_value(&parts, part);
    ok = part != nullptr;
  } else if (JSValueIsArray(context, extra)) {
    static JSStringRef length_name = JSStringCreateWithUTF8CString("length");
    JSValueRef length = JSObjectGetProperty(context, object, length_name, nullptr);
    const double count = length && JSValueIsNumber(context, length) ? JSValueToNumber(context, length, nullptr) : -1;
    if (!(count >= 0 && count < G_MAXUINT)) ok = false;
    for (unsigned i = 0; ok && i < static_cast<unsigned>(count); ++i) {
      JSValueRef part = JSObjectGetPropertyAtIndex(context, object, i, nullptr);
      if (!part || !JSValueIsString(context, part)) {
        ok = false;
        break;
      }
      g_variant_builder_add_value(&parts, string_part(context, function, part, sealed, i));
    }
  } else {
    ok = false;
  }
  GVariant* value = g_variant_ref_sink(g_variant_builder_end(&parts));
  if (ok) return value;
  g_variant_unref(value);
  return nullptr;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GErrorPtr error;
  auto reply = Ref<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (!reply) {
    settle(pending->context, pending->settle, false, error ? error->message : "no reply");
  } else if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kReplyType))) {
    settle(pending->context, pending->settle, false, "malformed reply");
  } else {
    // (bay) is laid out as the ok byte and then the text: nothing to unpack.
    const auto* body = static_cast<const char*>(g_variant_get_data(parameters));
    const std::size_t size = g_variant_get_size(parameters);
    if (!body || size < 1 || static_cast<unsigned char>(body[0]) > 1) {
      settle(pending->context, pending->settle, false, "malformed reply");
    } else {
      settle(pending->context, pending->settle, body[0] == 1, std::string_view(body + 1, size - 1));
    }
  }
  JSValueUnprotect(pending->context, pending->settle);
}

// The entry point: native(head, extra, settle).
JSValueRef on_call(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                   const JSValueRef arguments[], JSValueRef*) noexcept {
  JSValueRef undefined = JSValueMakeUndefined(context);
  if (count < 3 || !JSValueIsObject(context, arguments[2])) return undefined;
  JSObjectRef callback = JSValueToObject(context, arguments[2], nullptr);
  if (!callback || !JSObjectIsFunction(context, callback)) return undefined;
  auto* entry = static_cast<Entry*>(JSObjectGetPrivate(function));
  auto page = Ref<WebKitWebPage>::adopt(entry ? static_cast<WebKitWebPage*>(g_weak_ref_get(&entry->page)) : nullptr);
  if (!page) {
    settle(context, callback, false, "the page is gone");
    return undefined;
  }
  const char* address = webkit_frame_get_uri(entry->frame.get());
  if (JSValueIsString(context, arguments[0]) && JSValueIsUndefined(context, arguments[1])) {
    // Most calls: no parts, written in one piece, which the engine sends as it is.
    static const GVariantType* const kType = g_variant_type_new(wire::kCallType);
    GVariant* parameters = serialised(kType, wire::call_parameters(address ? address : "", entry->frame_origin(),
                                                                   webkit_frame_is_main_frame(entry->frame.get()),
                                                                   string_text(context, arguments[0])));
    auto* pending = new Pending{JSContextGetGlobalContext(context), callback};
    JSValueProtect(context, callback);
    webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(wire::kCallMessage, parameters), nullptr,
                                         on_reply, pending);
    return undefined;
  }
  SealedParts sealed;
  GVariant* parts = read_parts(context, function, arguments[1], sealed);
  if (!JSValueIsString(context, arguments[0]) || !parts) {
    if (parts) g_variant_unref(parts);
    settle(context, callback, false, "malformed call");
    return undefined;
  }
  GVariant* fields[] = {
      g_variant_new_string(address ? address : ""),
      g_variant_new_string(entry->frame_origin().c_str()),
      g_variant_new_boolean(webkit_frame_is_main_frame(entry->frame.get())),
      string_bytes(context, arguments[0]),
      parts,
      nullptr,
  };
  WebKitUserMessage* message = nullptr;
  if (sealed.fds.empty()) {
    GVariant* parameters = g_variant_new_tuple(fields, G_N_ELEMENTS(fields) - 1);
    message = webkit_user_message_new(wire::kCallMessage, parameters);
  } else {
    fields[5] =
        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, sealed.indices.data(), sealed.indices.size(), sizeof(guint32));
    GVariant* parameters = g_variant_new_tuple(fields, G_N_ELEMENTS(fields));
    std::vector<gint> fds;
    fds.reserve(sealed.fds.size());
    for (auto& fd : sealed.fds) fds.push_back(fd.release());
    // The list owns the descriptors from here on and closes them with the message.
    auto list = Ref<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(fds.data(), static_cast<gint>(fds.size())));
    message = webkit_user_message_new_with_fd_list(wire::kCallMessage, parameters, list.get());
  }
  g_variant_unref(parts);
  auto* pending = new Pending{JSContextGetGlobalContext(context), callback};
  JSValueProtect(context, callback);
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_reply, pending);
  return undefined;
}

JSClassRef entry_class() {
  static JSClassRef type = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.className = "VemloShellEntry";
    definition.callAsFunction = on_call;
    definition.finalize = [](JSObjectRef object) noexcept { delete static_cast<Entry*>(JSObjectGetPrivate(object)); };
    return JSClassCreate(&definition);
  }();
  return type;
}

void report_exception(JSContextRef context, JSValueRef exception) noexcept {
  JsString text(JSValueToStringCopy(context, exception, nullptr));
  std::string message;
  if (text.get()) {
    message.resize(JSStringGetMaximumUTF8CStringSize(text.get()));
    message.resize(JSStringGetUTF8CString(text.get(), message.data(), message.size()));
  }
  g_warning("the shell's page object failed: %s", message.c_str());
}

// What the UI process learns of the frames, so that it can tell which of
// them a click, a download or a dialog came from (wire.hpp).

// The frame's origin, read in our own world.
std::string origin_of(JSGlobalContextRef world_context) noexcept {
  static JSStringRef script = JSStringCreateWithUTF8CString("self.origin");
  JSValueRef value = JSEvaluateScript(world_context, script, nullptr, nullptr, 1, nullptr);
  if (!value || !JSValueIsString(world_context, value)) return "null";
  std::string origin = string_text(world_context, value);
  return origin.empty() ? "null" : origin;
}

void report(WebKitWebPage* page, const char* name, const std::string& origin) noexcept {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, g_variant_new("(s)", origin.c_str())),
                                       nullptr, nullptr, nullptr);
}

// The private data of the native functions below.
struct FrameHook {
  GWeakRef page{};
  Ref<WebKitFrame> frame;
  JSStringRef original = nullptr;  // dialogs: where our world keeps the page world's own function

  FrameHook(WebKitWebPage* web_page, WebKitFrame* web_frame) : frame(Ref<WebKitFrame>::ref(web_frame)) {
    g_weak_ref_init(&page, web_page);
  }
  ~FrameHook() {
    g_weak_ref_clear(&page);
    if (original) JSStringRelease(original);
  }
  FrameHook(const FrameHook&) = delete;
  FrameHook& operator=(const FrameHook&) = delete;

  JSGlobalContextRef world() const noexcept {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_context_for_script_world(frame.get(), origin_world());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
};

JSClassRef hook_class(JSObjectCallAsFunctionCallback call, const char* name) {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.attributes = kJSClassAttributeNoAutomaticPrototype;
  definition.className = name;
  definition.callAsFunction = call;
  definition.finalize = [](JSObjectRef object) noexcept { delete static_cast<FrameHook*>(JSObjectGetPrivate(object)); };
  return JSClassCreate(&definition);
}

// Called from our world's listeners: report(true) when the user acted in
// this frame, report(false) when the frame's document came back from the
// back-forward cache (which makes no new document to report).
JSValueRef on_activation(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                         const JSValueRef arguments[], JSValueRef*) noexcept {
  auto* hook = static_cast<FrameHook*>(JSObjectGetPrivate(function));
  auto page = Ref<WebKitWebPage>::adopt(hook ? static_cast<WebKitWebPage*>(g_weak_ref_get(&hook->page)) : nullptr);
  if (!page) return JSValueMakeUndefined(context);
  const bool activation = count > 0 && JSValueToBoolean(context, arguments[0]);
  if (activation) {
    report(page.get(), wire::kActivationMessage, origin_of(JSContextGetGlobalContext(context)));
  } else if (!webkit_frame_is_main_frame(hook->frame.get())) {
    report(page.get(), wire::kFrameMessage, origin_of(JSContextGetGlobalContext(context)));
  }
  return JSValueMakeUndefined(context);
}

// alert(), confirm() and prompt() of the page world: say which frame asks,
// then the engine's own function, kept in our world where no page script
// reaches it.
JSValueRef on_dialog(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                     const JSValueRef arguments[], JSValueRef* exception) noexcept {
  auto* hook = static_cast<FrameHook*>(JSObjectGetPrivate(function));
  if (!hook) return JSValueMakeUndefined(context);
  JSGlobalContextRef world = hook->world();
  if (!world) return JSValueMakeUndefined(context);
  JSValueRef original = JSObjectGetProperty(world, JSContextGetGlobalObject(world), hook->original, nullptr);
  JSObjectRef callable =
      original && JSValueIsObject(world, original) ? JSValueToObject(world, original, nullptr) : nullptr;
  if (!callable || !JSObjectIsFunction(context, callable)) return JSValueMakeUndefined(context);
  auto page = Ref<WebKitWebPage>::adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&hook->page)));
  if (page) report(page.get(), wire::kDialogMessage, origin_of(world));
  return JSObjectCallAsFunction(context, callable, JSContextGetGlobalObject(context), count, arguments, exception);
}

// Capturing listeners on the frame's window, in our world: they run before
// any of the page's, for events the user made (isTrusted), and a page can
// neither see nor remove them.
constexpr const char* kActivationScript =
    "(report) => { for (const type of ['pointerdown', 'mousedown', 'keydown', 'touchend'])"
    " addEventListener(type, (event) => { if (event.isTrusted) report(true); }, { capture: true });"
    " addEventListener('pageshow', (event) => { if (event.persisted) report(false); }); }";

void hook_frame(WebKitWebPage* page, WebKitFrame* frame, JSGlobalContextRef page_context) noexcept {
  auto hook = FrameHook(page, frame);
  JSGlobalContextRef world = hook.world();
  if (!world) return;
  static JSClassRef activation_class = hook_class(on_activation, "VemloShellActivation");
  static JSClassRef dialog_class = hook_class(on_dialog, "VemloShellDialog");
  static JSStringRef activation_script = JSStringCreateWithUTF8CString(kActivationScript);

  JSValueRef install = JSEvaluateScript(world, activation_script, nullptr, nullptr, 1, nullptr);
  JSObjectRef installer =
      install && JSValueIsObject(world, install) ? JSValueToObject(world, install, nullptr) : nullptr;
  if (installer && JSObjectIsFunction(world, installer)) {
    JSValueRef reporter = JSObjectMake(world, activation_class, new FrameHook(page, frame));
    JSObjectCallAsFunction(world, installer, nullptr, 1, &reporter, nullptr);
  }

  JSObjectRef global = JSContextGetGlobalObject(page_context);
  JSObjectRef world_global = JSContextGetGlobalObject(world);
  for (const char* name : {"alert", "confirm", "prompt"}) {
    JsString property(JSStringCreateWithUTF8CString(name));
    JSValueRef original = JSObjectGetProperty(page_context, global, property.get(), nullptr);
    if (!original || !JSValueIsObject(page_context, original)) continue;
    auto* dialog = new FrameHook(page, frame);
    dialog->original = JSStringCreateWithUTF8CString((std::string("vemlo-page-") + name).c_str());
    constexpr JSPropertyAttributes kFixed =
        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;
    JSObjectSetProperty(world, world_global, dialog->original, original, kFixed, nullptr);
    // A page may still put a function of its own in its place; it can't
    // take ours away and find the engine's underneath.
    JSObjectSetProperty(page_context, global, property.get(), JSObjectMake(page_context, dialog_class, dialog),
                        kJSPropertyAttributeDontDelete, nullptr);
  }
  if (!webkit_frame_is_main_frame(frame)) report(page, wire::kFrameMessage, origin_of(world));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) noexcept {
  if (!page_script) return;
  // The engine's C interface reaches a frame's context only through this
  // older call; the context belongs to the frame.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return;
  hook_frame(page, frame, context);
  JSValueRef exception = nullptr;
  JSValueRef install = JSEvaluateScript(context, page_script, nullptr, page_script_name, 1, &exception);
  if (exception) {
    report_exception(context, exception);
    return;
  }
  JSObjectRef installer =
      install && JSValueIsObject(context, install) ? JSValueToObject(context, install, nullptr) : nullptr;
  if (!installer || !JSObjectIsFunction(context, installer)) return;
  JSObjectRef native = JSObjectMake(context, entry_class(), new Entry(page, frame));
  static JSStringRef slice_script = JSStringCreateWithUTF8CString(kSliceScript);
  static JSStringRef slice_name = JSStringCreateWithUTF8CString(kSliceName);
  JSValueRef slice = JSEvaluateScript(context, slice_script, nullptr, nullptr, 1, nullptr);
  if (slice) {
    JSObjectSetProperty(context, native, slice_name, slice,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete,
                        nullptr);
  }
  exception = nullptr;
  JSValueRef native_value = native;
  JSValueRef sink = JSObjectCallAsFunction(context, installer, nullptr, 1, &native_value, &exception);
  if (webkit_frame_is_main_frame(frame)) {
    JSObjectRef callable =
        sink && !exception && JSValueIsObject(context, sink) ? JSValueToObject(context, sink, nullptr) : nullptr;
    if (callable && !JSObjectIsFunction(context, callable)) callable = nullptr;
    attach_owned(page, kSinkKey, std::make_unique<PageSink>(context, callable));
  }
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kEventMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto* held = static_cast<PageSink*>(g_object_get_data(G_OBJECT(page), kSinkKey));
  if (!held || !held->sink || !parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    return TRUE;
  }
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(parameters, &size, 1);
  JsString text(make_string(std::string_view(static_cast<const char*>(data), size)));
  JSValueRef argument = JSValueMakeString(held->context, text.get());
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(held->context, held->sink, nullptr, 1, &argument, &exception);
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
  // One value of each type, never freed: see wire::kPerCallTypes.
  static const bool kept = [] {
    for (const char* type : wire::kPerCallTypes) {
      g_variant_ref_sink(g_variant_new_from_data(G_VARIANT_TYPE(type), nullptr, 0, FALSE, nullptr, nullptr));
    }
    return true;
  }();
  (void)kept;
  page_script = JSStringCreateWithUTF8CString(script);
  page_script_name = JSStringCreateWithUTF8CString("vemlo-shell:invoke.js");
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
