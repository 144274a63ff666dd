#pragma once
// Shared by the window's behaviour files: per-window state, the hand-off to
// the desktop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vemlo::shell {

class Windows;
struct ShellWindow;

struct FindBar;

// Lives as long as the web view (kept in its object data).
struct DesktopState {
  Windows* windows = nullptr;
  ShellWindow* entry = nullptr;
  FindBar* find = nullptr;  // owned by its widget
  bool fullscreen = false;
  double wheel_pending = 0;  // Ctrl+wheel deltas short of a zoom step
  // Crash recovery.
  std::int64_t last_crash_us = 0;
  std::string crashed_address;  // what the crash page's reload goes back to
  bool showing_crash_page = false;
};

DesktopState* desktop_state(WebKitWebView* webview);

// Hands `uri` to the desktop's handler for it (mail program, browser, file
// viewer). Returns false, after saying so on stderr, when none took it.
bool open_on_desktop(GtkWindow* parent, const std::string& uri);

// The concerns, attached in this order by attach_desktop_behaviours().
void attach_navigation(DesktopState& state);
void attach_downloads(DesktopState& state);
void attach_recovery(DesktopState& state);
void attach_keys(DesktopState& state);
void attach_zoom(DesktopState& state);
void attach_context_menu(DesktopState& state);

// Used across concerns.
void show_find_bar(DesktopState& state);
bool close_find_bar(DesktopState& state);
void reload(DesktopState& state, bool bypass_cache);
void change_zoom(DesktopState& state, int steps);  // 0 resets to 100 %

}  // namespace vemlo::shell
