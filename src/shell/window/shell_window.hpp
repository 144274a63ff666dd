#pragma once
// One window of the shell with its web view, and what the shell keeps about
// the page it shows. The runtime creates and owns it, one per label, until
// the window is destroyed; the window's behaviours, the channel and the asset
// scheme each read and keep their part of it. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "shell/support/gobject.hpp"

namespace vemlo::shell {

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;       // owned by GTK
  GtkBox* layout = nullptr;          // the window's child: notices above the web view
  GtkBox* notices = nullptr;         // shell/window/window.hpp
  WebKitWebView* webview = nullptr;  // owned by the window
  Ref<WebKitUserContentManager> content_manager;
  // Event listeners registered by the page in this web view: event -> ids.
  std::map<std::string, std::set<std::uint64_t>> listeners;
  std::uint64_t next_listener_id = 1;
  // The address of the document the web view shows (not one still loading).
  std::string shown_uri;
  bool loading_provisionally = false;
  // An address of the asset scheme the shell itself is about to load.
  std::string expected_asset_load;
  // The web process's extension said hello; a missing one is reported once.
  bool channel_ready = false;
  bool channel_reported = false;
};

}  // namespace vemlo::shell
