#pragma once
// What the built-in modules share: the call they see and the parameters they
// read. Each module's rows are in the file of its name beside this one;
// builtins.cpp routes a call to its module's table.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/args.hpp"
#include "shell/command.hpp"
#include "shell/runtime/runtime.hpp"

namespace vemlo::shell::builtins {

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

inline const Json& arguments(const Call& call) {
  static const Json kNone = Json::object();
  const auto* json = std::get_if<Json>(&call.invoke.payload);
  return json ? *json : kNone;
}

inline const Json* find_arg(const Call& call, const char* key) {
  const Json& args = arguments(call);
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

inline std::unexpected<std::string> arg_error(const Call& call, std::string_view key, std::string_view why) {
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

inline bool valid_event_name(std::string_view name) {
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

using Table = BasicCommandTable<BuiltinCall>;

// A table or two per module, each row named "plugin:<module>|<command>".
const Table& app_module();
const Table& event_module();
const Table& window_module();
const Table& window_desktop_module();  // the rest of the window module
const Table& webview_module();
const Table& path_module();

}  // namespace vemlo::shell::builtins
