// Page zoom in fixed steps, by key or Ctrl+wheel, one level for every window
// of the program, remembered across runs in the program's data directory.
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "shell/data/website_data.hpp"
#include "shell/manifest.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {
namespace {

constexpr std::array kSteps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr const char* kZoomFile = "zoom-level";

std::string zoom_file(const Windows& windows) {
  return data::data_directory(windows.manifest().identifier) + "/" + kZoomFile;
}

// The saved level, when there is a sane one.
double saved_level(const Windows& windows) {
  GChars text;
  gsize length = 0;
  if (!g_file_get_contents(zoom_file(windows).c_str(), text.out(), &length, nullptr)) return 1.0;
  double level = g_ascii_strtod(text.get(), nullptr);
  if (!std::isfinite(level) || level < kSteps.front() || level > kSteps.back()) return 1.0;
  return level;
}

void save_level(const Windows& windows, double level) {
  // Another instance holds the data directory: this one keeps the level for
  // this run alone.
  if (windows.website_data_in_memory()) return;
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%.2f", level);
  std::string line = std::string(text) + "\n";
  // Written to a temporary file and renamed over the old one.
  g_file_set_contents_full(zoom_file(windows).c_str(), line.data(), static_cast<gssize>(line.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

// The step nearest to `level`.
std::size_t nearest_step(double level) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kSteps.size(); ++i) {
    if (std::abs(kSteps[i] - level) < std::abs(kSteps[best] - level)) best = i;
  }
  return best;
}

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->type != GDK_SCROLL) return FALSE;
  const GdkEventScroll& scroll = event->scroll;
  if ((scroll.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask())) != GDK_CONTROL_MASK) return FALSE;
  auto& state = *static_cast<DesktopState*>(data);
  double dy = 0;
  switch (scroll.direction) {
    case GDK_SCROLL_UP:
      dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      dy = 1;
      break;
    case GDK_SCROLL_SMOOTH:
      dy = scroll.delta_y;
      break;
    default:
      return FALSE;
  }
  // Touchpads send many small deltas; a step needs a whole notch's worth.
  state.wheel_pending += dy;
  if (std::abs(state.wheel_pending) < 1.0) return TRUE;
  change_zoom(state, state.wheel_pending < 0 ? +1 : -1);
  state.wheel_pending = 0;
  return TRUE;
}

}  // namespace

void change_zoom(DesktopState& state, int steps) {
  double level = webkit_web_view_get_zoom_level(state.entry->webview);
  double next = 1.0;
  if (steps != 0) {
    auto at = static_cast<long>(nearest_step(level)) + steps;
    at = std::clamp(at, 0L, static_cast<long>(kSteps.size()) - 1);
    next = kSteps[static_cast<std::size_t>(at)];
  }
  if (next == level) return;
  for (const auto& entry : state.windows->all()) webkit_web_view_set_zoom_level(entry->webview, next);
  save_level(*state.windows, next);
}

void attach_zoom(DesktopState& state) {
  // Other windows already show the level in use; the first one reads it.
  double level = state.windows->all().empty() ? saved_level(*state.windows)
                                              : webkit_web_view_get_zoom_level(state.windows->all().front()->webview);
  webkit_web_view_set_zoom_level(state.entry->webview, level);
  // "event" comes ahead of the web view's own scroll handling.
  g_signal_connect(state.entry->webview, "event", G_CALLBACK(on_event), &state);
}

}  // namespace vemlo::shell
