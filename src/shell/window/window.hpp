#pragma once
// The toplevel around a web view: the window with its size rules, and above
// the page a strip for the shell's own notices.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/window_options.hpp"

namespace vemlo::shell {

struct ShellWindow;

// Creates entry.window holding entry.webview, laid out and sized by `options`,
// not yet shown.
void build_toplevel(ShellWindow& entry, const WindowOptions& options);

struct NoticeAction {
  std::string label;
  std::function<void()> run;
};

// Shows a short message above the page until the user closes it (or runs its
// action). Several notices stack, newest at the bottom. Answers the notice's
// widget, for taking it away again; GTK destroys it when the user closes it.
GtkWidget* show_notice(ShellWindow& entry, const std::string& text, GtkMessageType type = GTK_MESSAGE_INFO,
                       std::optional<NoticeAction> action = std::nullopt);

}  // namespace vemlo::shell
