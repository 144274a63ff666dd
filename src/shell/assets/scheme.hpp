#pragma once
// The address scheme of the shell's embedded assets (the placeholder page).
#include <webkit2/webkit2.h>

#include "shell/manifest.hpp"

namespace vemlo::shell {

// Serves manifest.assets under kAssetScheme in `context`. The manifest must
// outlive the context.
void register_asset_scheme(WebKitWebContext* context, const Manifest& manifest);

}  // namespace vemlo::shell
