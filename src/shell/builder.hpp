#pragma once
// Putting the shell together and running it.
//
//   auto app = Builder(manifest).commands(handler).setup(hook).build();
//   if (!app) { report app.error(); }
//   app->run();  // never returns
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/context_menu_items.hpp"
#include "shell/error.hpp"
#include "shell/ipc.hpp"
#include "shell/manifest.hpp"
#include "vemlo/build_config.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vemlo::shell {

using SetupHook = std::function<Result<void>(AppHandle& app)>;
// Adjusts the web context before any web view exists (tests use it for a proxy
// and their TLS certificate).
using WebContextHook = std::function<void(WebKitWebContext* context)>;

class Application {
 public:
  explicit Application(std::shared_ptr<Runtime> runtime);
  // Turns the event loop on the calling thread. Calls the set-up hook once the
  // loop has started; a failing hook ends the program with
  // "Failed to setup app: <error>" and abort(). Ends the process with the
  // loop's exit status: 0 when the last window is gone, N after an exit request.
  [[noreturn]] void run();

 private:
  std::shared_ptr<Runtime> runtime_;
};

class Builder {
 public:
  explicit Builder(Manifest manifest);
  Builder& commands(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& web_context(WebContextHook hook);
  Builder& context_menu(ContextMenuHook hook);
  // Where the channel's web-process extension is loaded from; by default the
  // directory beside the program (see find_web_extension). The test shell,
  // which lives elsewhere in the build tree, points at the build's.
  Builder& web_extensions_directory(std::string directory);
  // The host of the first page: looked up before the toolkit starts, and
  // handed to the engine's network process, started at once, while the window
  // is made, so that the page's first request waits for neither.
  Builder& connect_early(std::string host);
  // Starts the toolkit and prepares the channel, access rules and asset scheme.
  // Error kind `toolkit` when GTK cannot start (no display, for example).
  Result<Application> build();

 private:
  Manifest manifest_;
  CommandHandler handler_;
  SetupHook setup_;
  WebContextHook web_context_;
  ContextMenuHook context_menu_;
  std::string web_extensions_directory_;
  std::string early_host_;
};

}  // namespace vemlo::shell
