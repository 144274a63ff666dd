#pragma once
// The shell's internal state behind every AppHandle: shared state, windows and
// their web views, the run loop, dispatch of page calls and events to pages.
// Main thread only, except where a member says otherwise.
//
// Where the rest lives: the page channel in shell/channel/, the window around
// a web view in shell/window/, website data in shell/data/, the asset scheme
// in shell/assets/, built-in modules in shell/runtime/builtins/, where a call
// goes in shell/core/dispatch.hpp. None of them includes this header: they
// see the runtime as Windows (window/windows.hpp) or a ChannelHost.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/builder.hpp"
#include "shell/data/network_process.hpp"
#include "shell/support/gobject.hpp"
#include "shell/support/unique_fd.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {

struct ChannelHost;

class Runtime final : public std::enable_shared_from_this<Runtime>, public Windows {
 public:
  Runtime(Manifest manifest, CommandHandler handler, SetupHook setup, WebContextHook web_context,
          std::string web_extensions_directory = {});
  ~Runtime();

  const Manifest& manifest() const override { return manifest_; }
  bool website_data_in_memory() const override { return website_data_in_memory_; }
  const ContextMenuHook& context_menu_hook() const override { return context_menu_hook_; }
  void set_context_menu_hook(ContextMenuHook hook) { context_menu_hook_ = std::move(hook); }

  // Shared state (any thread; guarded).
  bool manage(std::type_index type, std::shared_ptr<void> state);
  void* state(std::type_index type) const;

  Result<void> create_window(WindowOptions options);
  Result<void> open(WindowOptions options) override { return create_window(std::move(options)); }
  const std::vector<std::unique_ptr<ShellWindow>>& all() const override { return webviews_; }
  ShellWindow* find(std::string_view label) override;

  // Any thread: hops to the main loop.
  void emit(std::string event, Json payload, std::optional<std::string> target_label = {});
  bool request_exit(int status);
  // Any thread: runs `task` on the main loop (at once on the main thread).
  void post(std::move_only_function<void()> task);
  void on_exit(std::function<void()> hook);

  // Start-up.
  Result<void> start_toolkit();
  // Makes the web context now and resolves `host` in its network process. A
  // failure is left for the first window to report.
  void connect_early(const std::string& host);
  [[noreturn]] void run();

  // A page call from the channel (main thread).
  void dispatch(ShellWindow& entry, Invoke invoke);

 private:
  void emit_now(const std::string& event, const Json& payload, const std::optional<std::string>& target);
  Result<WebKitWebContext*> web_context();
  std::shared_ptr<const ChannelHost> channel_host();
  static void on_activate(GtkApplication* app, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);
  // Lets the engine write the pages' website data and end its network
  // process; waits for that at most kWebsiteDataBound.
  void end_website_data();
  static constexpr std::chrono::milliseconds kWebsiteDataBound{3000};

  Manifest manifest_;
  CommandHandler handler_;
  SetupHook setup_;
  WebContextHook web_context_hook_;
  ContextMenuHook context_menu_hook_;
  std::string web_extensions_directory_;

  Ref<GtkApplication> gtk_app_;
  Ref<WebKitWebContext> context_;
  // Another instance holds the data directory; each window says so.
  bool website_data_in_memory_ = false;
  UniqueFd instance_lock_;
  std::vector<std::unique_ptr<ShellWindow>> webviews_;
  std::shared_ptr<const ChannelHost> channel_host_;
  bool setup_done_ = false;
  bool watching_disk_ = false;  // for a full disk under the website data

  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;

  std::atomic<bool> loop_running_{false};
  std::atomic<int> exit_status_{0};
  std::atomic<bool> exit_requested_{false};
  std::vector<std::function<void()>> exit_hooks_;
};

}  // namespace vemlo::shell
