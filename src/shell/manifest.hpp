#pragma once
// The fixed data the shell is built from: identity, page-environment switch,
// the default window icon, the embedded assets and the access rules.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "shell/assets.hpp"
#include "shell/error.hpp"

namespace vemlo::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  // Semantic Versioning 2.0.0; fails on anything else.
  static Result<SemVer> parse(std::string_view text);
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;  // 8-bit RGBA, rows top to bottom
};

struct Manifest {
  std::string product_name;
  std::string version_text;  // a semantic version (SemVer::parse)
  std::string identifier;

  // Page environment.
  bool global_script_object = true;  // publish window.__VEMLO_SHELL__ in every page

  RgbaImage default_window_icon;
  std::span<const EmbeddedAsset> assets;
  AccessRules access_rules;
};

}  // namespace vemlo::shell
