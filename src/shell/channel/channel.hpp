#pragma once
// The page-to-native command channel of one web view: the page object
// (window.__VEMLO_SHELL__) in every frame, the relay in the shell's isolated
// script world, and the native handler that turns each call into an Invoke
// for Runtime::dispatch and answers through its Responder.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace vemlo::shell {

class Runtime;

// The script world of the channel's relay; page scripts can't reach it.
inline constexpr const char* kIsolatedWorld = "vemlo-shell";
inline constexpr const char* kChannelName = "vemloShell";

// Registers the channel on `manager` for the web view labelled `label`, and
// adds the shell's own document-start scripts (the relay, and the page object
// when `global_script_object` is on) ahead of any other script.
void install_channel(WebKitUserContentManager* manager, std::weak_ptr<Runtime> runtime, const std::string& label,
                     bool global_script_object);

// A user script run at document start, in the page's world or in `world`.
WebKitUserScript* document_start_script(const std::string& source, bool top_frame_only, const char* world);

}  // namespace vemlo::shell
