#pragma once
// What a window is created with.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vemlo::shell {

struct Size {
  int width = 0;
  int height = 0;
};

// A script run at document start, ahead of the page's own scripts.
struct InitScript {
  std::string source;
  bool top_frame_only = true;
};

// Content: an absolute web address, or a path into the embedded assets.
struct WebAddress {
  std::string href;
};
struct AssetPath {
  std::string path;
};
using Content = std::variant<WebAddress, AssetPath>;

struct WindowOptions {
  std::string label;
  Content content = AssetPath{"index.html"};
  std::string title;
  std::optional<Size> inner_size;
  std::optional<Size> min_inner_size;
  bool maximized = false;
  bool resizable = true;
  bool decorations = true;
  bool developer_tools = false;
  std::vector<InitScript> init_scripts;
};

}  // namespace vemlo::shell
