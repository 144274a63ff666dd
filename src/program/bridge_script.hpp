#pragma once
// The page speech bridge (assets/desktop-bridge.js with the product domain
// filled in at build time), carried whole in the program.
#include <cstddef>
#include <string_view>

namespace vemlo::embedded {
extern const unsigned char desktop_bridge_js[];
extern const std::size_t desktop_bridge_js_size;
}  // namespace vemlo::embedded

namespace vemlo::speech {

// The window's initialization script, to be injected unchanged.
inline std::string_view bridge_script() {
  return {reinterpret_cast<const char*>(embedded::desktop_bridge_js), embedded::desktop_bridge_js_size};
}

}  // namespace vemlo::speech
