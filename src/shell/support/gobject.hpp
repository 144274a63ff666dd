#pragma once
// Ownership of GLib, GObject, JavaScriptCore and WebKit resources, in two
// shapes:
//
//   Owned<T, free>  a unique handle with its own free function:
//                   GChars (g_free), GMemory<T> (g_free), GErrorPtr
//                   (g_error_free), ...
//   Ref<T>          one reference to a refcounted object. Whether it takes
//                   over a reference (adopt) or adds one (ref) is spelled out
//                   at each use. GObject types (GtkWindow, JSCValue,
//                   WebKitUserMessage, ...) need nothing more; boxed
//                   refcounted types name their functions in RefCounted<T>.
//
// Both release what they hold when they go, so no code path frees by hand.
// Below them, the three ways C++ data is handed to GLib to keep: bytes_owning,
// connect_owned and attach_owned, and delete_as for any other destroy notify.
#include <glib-object.h>

#include <memory>
#include <utility>

typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
extern "C" {
WebKitUserScript* webkit_user_script_ref(WebKitUserScript*);
void webkit_user_script_unref(WebKitUserScript*);
WebKitScriptMessageReply* webkit_script_message_reply_ref(WebKitScriptMessageReply*);
void webkit_script_message_reply_unref(WebKitScriptMessageReply*);
}

namespace vemlo::shell {

// ---- unique handles -------------------------------------------------------------

template <class T, void (*Free)(T*)>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* value) : value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    reset(std::exchange(other.value_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const { return value_; }
  T* operator->() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Gives the value up without freeing it.
  T* release() { return std::exchange(value_, nullptr); }
  void reset(T* value = nullptr) {
    if (value_) Free(value_);
    value_ = value;
  }
  // For out-parameters: `call(..., error.out())`. Frees what was held first.
  T** out() {
    reset();
    return &value_;
  }

 private:
  T* value_ = nullptr;
};

namespace detail {
inline void free_chars(gchar* text) { g_free(text); }
template <class T>
void free_memory(T* block) {
  g_free(block);
}
}  // namespace detail

// A block that GLib or GTK hands over to be g_free()d, such as an array.
template <class T>
using GMemory = Owned<T, detail::free_memory<T>>;

// A g_free()d string. get() never answers nullptr, so it can go straight
// into a std::string.
class GChars : public Owned<gchar, detail::free_chars> {
 public:
  using Owned::Owned;
  const char* get() const { return Owned::get() ? Owned::get() : ""; }
  bool empty() const { return Owned::get() == nullptr || *Owned::get() == '\0'; }
};

using GErrorPtr = Owned<GError, g_error_free>;

// ---- references -----------------------------------------------------------------

// How to take and drop a reference. GObject types by default.
template <class T>
struct RefCounted {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};
template <>
struct RefCounted<GBytes> {
  static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};
// GVariant: adopt() takes the result of g_variant_ref_sink(), so a floating
// reference is never held by accident; see Ref<GVariant>::sink().
template <>
struct RefCounted<GVariant> {
  static GVariant* ref(GVariant* p) { return g_variant_ref(p); }
  static void unref(GVariant* p) { g_variant_unref(p); }
};
template <>
struct RefCounted<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};
template <>
struct RefCounted<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) { return webkit_script_message_reply_ref(p); }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

template <class T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* object) { return Ref(object); }
  static Ref ref(T* object) { return Ref(object ? RefCounted<T>::ref(object) : nullptr); }
  // A GVariant fresh from a constructor (floating) or from anywhere else.
  static Ref sink(T* variant)
    requires std::is_same_v<T, GVariant>
  {
    return Ref(variant ? g_variant_ref_sink(variant) : nullptr);
  }
  Ref(const Ref& other) : object_(other.object_ ? RefCounted<T>::ref(other.object_) : nullptr) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) RefCounted<T>::unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference up to a callee that takes it over.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// ---- C++ data that GLib keeps ----------------------------------------------------

// A GDestroyNotify that deletes a T made with new.
template <class T>
void delete_as(gpointer data) {
  delete static_cast<T*>(data);
}

// A GBytes over `value` (a std::string or a byte vector) without a copy; the
// value goes with the last reference.
template <class Container>
Ref<GBytes> bytes_owning(Container value) {
  auto* held = new Container(std::move(value));
  return Ref<GBytes>::adopt(g_bytes_new_with_free_func(held->data(), held->size(), delete_as<Container>, held));
}

// Connects `handler` with `data` as its user data, which goes when the
// handler is disconnected or the instance finalized.
template <class T>
gulong connect_owned(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<T> data,
                     GConnectFlags flags = GConnectFlags{}) {
  return g_signal_connect_data(
      instance, signal, handler, data.release(), [](gpointer held, GClosure*) { delete static_cast<T*>(held); }, flags);
}

// Keeps `data` on `object` under `key` until the object is finalized or the
// key set again; returns it.
template <class T>
T* attach_owned(gpointer object, const char* key, std::unique_ptr<T> data) {
  T* held = data.release();
  g_object_set_data_full(G_OBJECT(object), key, held, delete_as<T>);
  return held;
}

}  // namespace vemlo::shell
