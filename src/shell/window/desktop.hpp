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
struct WhereStrip;

// What the web process told of the page's frames (shell/channel/wire.hpp),
// for the top document shown now.
struct PageFrames {
  // The last user activation (key, button, touch) anywhere in the page, and
  // the last one in a frame of another site than the top document.
  bool last_activation_foreign = false;
  std::int64_t foreign_activation_us = 0;  // monotonic; 0 for none
  // When the user last opened the context menu: its items act for the user.
  std::int64_t context_menu_us = 0;
  // A frame off the product's hosts has been shown in this top document.
  bool foreign_frame = false;
  // The frame whose script dialog is about to show, when one said so.
  std::string dialog_origin;
  // Script dialogs: how many came one right after another, when the last
  // was answered, and whether the reader stopped them for this document.
  int dialogs_in_a_row = 0;
  std::int64_t dialog_answered_us = 0;
  bool dialogs_blocked = false;
};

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
  PageFrames frames;
  // A download of another site waits for the reader's answer: one at a time,
  // so that a page can't fill the window with questions.
  bool download_asked = false;
  std::string home_address;     // what the window first opened: the panel
  WhereStrip* where = nullptr;  // owned by its widget
  // The address whose load failed, while the engine's error page for it is
  // shown: reloading that page means trying the address again.
  std::string failed_address;
  bool error_page_coming = false;  // between load-failed and the error page's commit
  bool load_committed = false;     // the current load has committed
};

DesktopState* desktop_state(WebKitWebView* webview);

// Hands `uri` to the desktop's handler for it (mail program, browser, file
// viewer). Returns false, after saying so on stderr, when none took it.
bool open_on_desktop(GtkWindow* parent, const std::string& uri);

// An https address that some rule of the access tables names: the product's
// own sites, where the user is signed in.
bool on_product_host(const Windows& windows, std::string_view uri);

// Whether two addresses (or origins) are of one site: the same scheme and
// registrable domain (the host itself for an IP address or a bare name). An
// opaque origin ("null") is of no site.
bool same_site(std::string_view a, std::string_view b);

// Whether a click the engine counts as the user's (`user_gesture`), or an
// item of the context menu the user just opened, may hand an address to the
// desktop: never when the user last acted in a frame of another site than
// the top document, or did so within the engine's activation span (a
// frame's timers may carry the activation that long).
bool user_click_counts(const DesktopState& state, bool user_gesture);

// Whether a download of this window comes from the product's own page: the
// top document is on the product's hosts (or is the shell's own page), and
// no frame off those hosts was shown in it or was clicked lately.
bool download_from_product(const DesktopState& state);

// The concerns, attached in this order by attach_desktop_behaviours().
void attach_frames(DesktopState& state);
void attach_navigation(DesktopState& state);
void attach_where(DesktopState& state);
void attach_downloads(DesktopState& state);
void attach_recovery(DesktopState& state);
void attach_keys(DesktopState& state);
void attach_zoom(DesktopState& state);
void attach_context_menu(DesktopState& state);

// Used across concerns.
void show_find_bar(DesktopState& state);
bool close_find_bar(DesktopState& state);
// The find bar's count, "3 of 44", in the reader's words and digits.
std::string find_count_text(unsigned current, unsigned total);
void reload(DesktopState& state, bool bypass_cache);
void change_zoom(DesktopState& state, int steps);  // 0 resets to 100 %

}  // namespace vemlo::shell
