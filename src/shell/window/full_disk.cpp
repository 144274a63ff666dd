#include "shell/window/full_disk.hpp"

#include <glib.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "shell/i18n.hpp"
#include "shell/support/gobject.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {
namespace {

// Less than this is no room: the engine writes in pages of several KiB and
// needs room for a journal beside them.
constexpr unsigned long long kLeastRoom = 512 * 1024;
constexpr guint kEverySeconds = 2;

struct Watch {
  Windows* windows = nullptr;
  std::string directory;
  // The notice shown in each window (by label), while the disk is full; a
  // notice the user closed stays closed until the disk fills again.
  std::map<std::string, std::unique_ptr<GWeakRef, void (*)(GWeakRef*)>> shown;
};

void forget(GWeakRef* ref) {
  g_weak_ref_clear(ref);
  delete ref;
}

void look(Watch& watch) {
  struct statvfs figures{};
  const bool full = statvfs(watch.directory.c_str(), &figures) == 0 && has_no_room(figures, geteuid() == 0);
  if (!full) {
    for (auto& [label, ref] : watch.shown) {
      if (auto* notice = static_cast<GtkWidget*>(g_weak_ref_get(ref.get()))) {
        gtk_widget_destroy(notice);
        g_object_unref(notice);
      }
    }
    watch.shown.clear();
    return;
  }
  for (const auto& entry : watch.windows->all()) {
    if (watch.shown.contains(entry->label)) continue;
    // Translators: shown above the page while the disk holding the program's data is full.
    GtkWidget* notice = show_notice(*entry,
                                    _("The disk is full: changes made on this page can't be saved until there is "
                                      "room on it again."),
                                    GTK_MESSAGE_WARNING);
    if (!notice) continue;
    std::unique_ptr<GWeakRef, void (*)(GWeakRef*)> ref(new GWeakRef, forget);
    g_weak_ref_init(ref.get(), notice);
    watch.shown.emplace(entry->label, std::move(ref));
  }
}

}  // namespace

bool has_no_room(const struct statvfs& figures, bool root) {
  const unsigned long long blocks = root ? figures.f_bfree : figures.f_bavail;
  const unsigned long long files = root ? figures.f_ffree : figures.f_favail;
  // A file system that counts no files (f_files 0) never runs out of them.
  return blocks * figures.f_frsize < kLeastRoom || (figures.f_files != 0 && files == 0);
}

void watch_for_full_disk(Windows& windows, std::string directory) {
  auto* watch = new Watch{&windows, std::move(directory), {}};
  look(*watch);
  g_timeout_add_seconds_full(
      G_PRIORITY_LOW, kEverySeconds,
      [](gpointer data) -> gboolean {
        look(*static_cast<Watch*>(data));
        return G_SOURCE_CONTINUE;
      },
      watch, [](gpointer data) { delete static_cast<Watch*>(data); });
}

}  // namespace vemlo::shell
