#pragma once
// The UI-process half of the page-to-native command channel: the web-process
// extension (extension.cpp) gives every frame the page object
// (window.__VEMLO_SHELL__) and sends each call here as a user message; this
// side judges who called, hands the call to its host's dispatch and answers
// through its Responder. The whole road: protocol.md beside this file.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/ipc.hpp"
#include "text/json.hpp"

namespace vemlo::shell {

// The extension module's file name in its directory.
inline constexpr const char* kWebExtensionModule = "vemlo-channel.so";
// The function the engine calls in it.
inline constexpr const char* kWebExtensionEntry = "webkit_web_extension_initialize_with_user_data";
struct ShellWindow;

// What the channel needs of the shell around it.
struct ChannelHost {
  // The window with that label; nullptr once it has closed, since its web
  // view may still deliver a message after that.
  std::function<ShellWindow*(std::string_view label)> find;
  // The access check alone (shell::refusal): asked on a call's head, before
  // any of its parts is read.
  std::function<std::optional<std::string>(std::string_view command, const Caller& caller)> refusal;
  // Takes each call from the window's pages; it is answered through the
  // invoke's responder.
  std::function<void(ShellWindow& window, Invoke invoke)> dispatch;
};

// The directory to load the extension module from: `directory`, or when
// that is empty the one at build::kWebExtensionsFromProgram from the
// program's own directory. Only a directory and module that no other user
// can change, holding a module that loads and has the engine's entry
// point, is answered; the error names the path looked for.
Result<std::string> find_web_extension(const std::string& directory);

// Points the web context at the extension module in `directory` (as
// find_web_extension answered it) and hands it the page object's script,
// before any web process starts.
void prepare_channel(WebKitWebContext* context, const std::string& directory, bool global_script_object);

// Receives the calls and the extension's hello for the web view of `entry`.
void install_channel(ShellWindow& entry, std::shared_ptr<const ChannelHost> host);

// Hands one event message {"event", "ids", "payload"} to the page object of
// the web view's main frame.
void send_event(ShellWindow& entry, const Json& message);

// A user script run at document start, in the page's world.
WebKitUserScript* document_start_script(const std::string& source, bool top_frame_only);

}  // namespace vemlo::shell
