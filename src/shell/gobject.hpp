#pragma once
// Ownership of GObject references. Ref<T> holds one reference; whether it
// takes over a reference (adopt) or adds one (ref) is spelled out at each use.
#include <glib-object.h>

#include <utility>

namespace vemlo::shell {

template <class T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* object) { return Ref(object); }
  static Ref ref(T* object) { return Ref(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  Ref(const Ref& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A g_free()d string.
class GString_ {
 public:
  explicit GString_(gchar* text) : text_(text) {}
  GString_(const GString_&) = delete;
  GString_& operator=(const GString_&) = delete;
  ~GString_() { g_free(text_); }
  const char* get() const { return text_ ? text_ : ""; }

 private:
  gchar* text_;
};

}  // namespace vemlo::shell
