// The app and event modules: the program's identity, and event listeners
// of the calling page.
#include <unistd.h>

#include <limits.h>

#include "shell/runtime/builtins/module.hpp"

namespace vemlo::shell::builtins {
namespace {

inline constexpr std::string_view kShellVersion = "1.0.0";

// The counter belongs to the window and serves plain and "app:" events alike, so two listeners of
// one window don't get the same id even under different names. The first listener of an event
// creates its set.
Json add_listener(ShellWindow& caller, const std::string& event) {
  std::uint64_t id = caller.next_listener_id++;
  caller.listeners[event].insert(id);
  return Json(id);
}

// An id is looked for under the given event alone. An unknown event or id is no error: the answer
// is null either way, so removing twice does no harm. A set that becomes empty is erased, which
// leaves in the map just the events that have a listener.
Json remove_listener(ShellWindow& caller, const std::string& event, std::uint64_t id) {
  auto it = caller.listeners.find(event);
  if (it != caller.listeners.end()) {
    it->second.erase(id);
    if (it->second.empty()) caller.listeners.erase(it);
  }
  return Json(nullptr);
}

}  // namespace

const Table& app_module() {
  // Built on the first call and kept for the life of the process, so callers may hold on to the
  // reference.
  static const Table table{
      command("plugin:app|name", Shell{}, [](Runtime& r) { return Json(r.manifest().product_name); }),
      command("plugin:app|version", Shell{}, [](Runtime& r) { return Json(r.manifest().version_text); }),
      command("plugin:app|identifier", Shell{}, [](Runtime& r) { return Json(r.manifest().identifier); }),
      command("plugin:app|shell_version", [] { return Json(kShellVersion); }),
      command("plugin:app|supports_multiple_windows", [] { return Json(true); }),
      command("plugin:app|bundle_type",
              [] {
                // Installed by the package manager when the program lives under /usr.
                char exe[PATH_MAX];
                // readlink() writes no terminating null, so the text is bounded by the returned
                // length. It gives -1 on failure, which is why n is tested before the cast to an
                // unsigned size.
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
                // The prefix must match the one register_listener adds: "theme" is kept as
                // "app:theme". The event module reaches the same set when it is given the full
                // "app:theme", as ':' is allowed in event names.
                return remove_listener(caller, "app:" + event, id);
              }),
  };
  return table;
}

const Table& event_module() {
  static const Table table{
      command("plugin:event|listen", Caller{}, EventName{},
              [](ShellWindow& caller, const std::string& event) { return add_listener(caller, event); }),
      command("plugin:event|unlisten", Caller{}, Text{"event"}, ListenerId{},
              [](ShellWindow& caller, const std::string& event, std::uint64_t id) {
                // The name is read as plain text, without the check that listen makes; a name that
                // can't have been registered is simply not found.
                return remove_listener(caller, event, id);
              }),
      command("plugin:event|emit", Shell{}, EventName{}, Value{"payload"},
              [](Runtime& runtime, const std::string& event, Json payload) {
                // A call without a payload emits null, since Value turns an absent argument into
                // that.
                runtime.emit(event, std::move(payload));
                return Json(nullptr);
              }),
      command("plugin:event|emit_to", Shell{}, Text{"target"}, EventName{}, Value{"payload"},
              [](Runtime& runtime, const std::string& target, const std::string& event, Json payload) {
                // Differs from emit in passing the target along. Neither row tells the Runtime
                // which window made the call.
                runtime.emit(event, std::move(payload), target);
                return Json(nullptr);
              }),
  };
  return table;
}

}  // namespace vemlo::shell::builtins
