#pragma once
// The application handle: a cheap, copyable reference to the running shell.
// Commands and the set-up hook reach shared state, windows, events and the
// exit request through it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "shell/error.hpp"
#include "shell/window_options.hpp"
#include "text/json.hpp"

namespace vemlo::shell {

struct Manifest;
class Runtime;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Runtime> runtime);

  const Manifest& manifest() const;

  // Shared state, at most one object per type, kept for the life of the process.
  // manage() returns false (and keeps the old one) when T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return manage_any(typeid(T), std::static_pointer_cast<void>(std::move(state)));
  }
  // The registered T, or nullptr.
  template <class T>
  T* state() const {
    return static_cast<T*>(state_any(typeid(T)));
  }

  // Creates a window with its web view and starts loading its content.
  // Main thread only. Fails when the label is taken or the data directory
  // can't be made.
  Result<void> create_window(WindowOptions options);

  // Sends a named event with a JSON payload to the listeners of every page
  // (top frames) of every web view. Callable from any thread.
  void emit(std::string_view event, const Json& payload);

  // Asks the run loop to end with the given status. Callable from any thread;
  // returns false when the loop is no longer running to take the request.
  bool request_exit(int status);

  // Runs `task` on the main loop, after what is already queued there.
  // Callable from any thread (on the main thread it runs at once).
  void post(std::move_only_function<void()> task);
  // post() as a value, for answers given later (see Later in command.hpp).
  std::function<void(std::move_only_function<void()>)> poster() const;

  // Runs `hook` on the main thread when the program ends through its run
  // loop (the last window closed, an exit request, SIGTERM, SIGINT, SIGHUP),
  // after the windows are gone and before the process exits.
  void on_exit(std::function<void()> hook);

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> state);
  void* state_any(std::type_index type) const;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace vemlo::shell
