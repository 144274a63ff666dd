#pragma once
// The address scheme of the shell's embedded assets (the placeholder page).
#include <webkit2/webkit2.h>

#include "shell/manifest.hpp"

#include <string>

namespace vemlo::shell {

struct ShellWindow;

// Serves manifest.assets under kAssetScheme in `context`. The manifest must
// outlive the context.
// The scheme is local: remote documents can neither load nor frame it.
void register_asset_scheme(WebKitWebContext* context, const Manifest& manifest);

// Refuses navigations of the web view, or of a frame in it, to the asset
// scheme unless the shell started them or the window shows a page of its
// own, so the placeholder page's rights are never lent to remote content.
void guard_asset_scheme(ShellWindow& entry);

// The shell itself is about to load `address` in the entry's web view.
void expect_asset_load(ShellWindow& entry, std::string address);

}  // namespace vemlo::shell
