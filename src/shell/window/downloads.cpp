// Downloads never lose a byte: each goes to the download folder under a name
// that did not exist before (reserved with O_EXCL, so no file is ever opened,
// truncated or replaced), is written in a private folder beside it, and takes
// the reserved name only when complete. The window says how it ended. The
// program's end cancels what still runs and leaves nothing of it; what a run
// that was killed left is cleared by the next (download_leftovers.hpp).
#include "shell/window/downloads.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "shell/i18n.hpp"
#include "shell/window/desktop.hpp"
#include "shell/window/download_leftovers.hpp"
#include "shell/window/file_names.hpp"
#include "shell/window/question.hpp"
#include "shell/window/shell_window.hpp"
#include "shell/window/window.hpp"
#include "shell/window/windows.hpp"

namespace vemlo::shell {
namespace {

constexpr unsigned kMaxNumber = 9999;
constexpr const char* kTransferKey = "vemlo-transfer";

struct Transfer;
// Downloads that have neither finished nor failed, for the program's end.
std::set<Transfer*>& running() {
  static std::set<Transfer*> transfers;
  return transfers;
}

struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { running().erase(this); }
  Windows* windows = nullptr;
  WebKitDownload* download = nullptr;  // owns this
  std::string directory;
  std::string path;            // the reserved final name
  struct stat reserved{};      // the empty file that keeps it, once made
  std::string work_directory;  // private, beside it
  std::string work_path;
  std::string problem;  // our own reason, when we stopped it
  bool failed = false;
  // A download another site's document started waits for the reader: its
  // bytes go to the private folder meanwhile, and no name is taken.
  bool asking = false;
  bool declined = false;
  bool finished_early = false;  // complete before the reader said yes
};

std::string system_error(int error) { return std::strerror(error); }

// Creates `path` exclusively; remembers which file it is.
bool reserve(Transfer& transfer, const std::string& path, int& error) {
  int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  fstat(fd, &transfer.reserved);
  close(fd);
  transfer.path = path;
  return true;
}

// The reservation is still the empty file we made, not something put there
// since (which may even have its inode, once ours was removed).
bool still_ours(const Transfer& transfer) {
  struct stat info{};
  const struct stat& made = transfer.reserved;
  return lstat(transfer.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == made.st_dev &&
         info.st_ino == made.st_ino && info.st_ctim.tv_sec == made.st_ctim.tv_sec &&
         info.st_ctim.tv_nsec == made.st_ctim.tv_nsec && info.st_size == 0;
}

// Notes in the private folder which empty file keeps the name, so that the
// next start can clear both should this run be killed.
bool record_reservation(Transfer& transfer) {
  GChars base(g_path_get_basename(transfer.path.c_str()));
  if (record_reserved_name(transfer.work_directory, base.get(), transfer.reserved)) return true;
  transfer.problem = system_error(errno);
  return false;
}

void remove_work_directory(const Transfer& transfer) {
  if (transfer.work_directory.empty()) return;
  if (GDir* dir = g_dir_open(transfer.work_directory.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      GChars path(g_build_filename(transfer.work_directory.c_str(), name, nullptr));
      g_unlink(path.get());
    }
    g_dir_close(dir);
  }
  g_rmdir(transfer.work_directory.c_str());
}

ShellWindow* window_of(Windows& windows, WebKitDownload* download) {
  WebKitWebView* webview = webkit_download_get_web_view(download);
  for (const auto& entry : windows.all()) {
    if (entry->webview == webview) return entry.get();
  }
  // The window it came from is gone: tell the user in another one.
  return windows.all().empty() ? nullptr : windows.all().front().get();
}

std::string display_name(const std::string& path) {
  GChars name(g_filename_display_basename(path.c_str()));
  return name.get();
}

std::string file_uri(const std::string& path) {
  GChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri.get();
}

void notify(Windows& windows, WebKitDownload* download, const std::string& text, GtkMessageType type, std::string label,
            std::string uri) {
  ShellWindow* entry = window_of(windows, download);
  if (!entry) return;
  GtkWindow* window = entry->window;
  // The window may be gone by the time the button is pressed; look it up then.
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, window);
  auto holder = std::shared_ptr<GWeakRef>(weak, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  show_notice(*entry, text, type, NoticeAction{std::move(label), [holder, uri]() {
                                                 auto window_ref = Ref<GtkWindow>::adopt(
                                                     static_cast<GtkWindow*>(g_weak_ref_get(holder.get())));
                                                 open_on_desktop(window_ref.get(), uri);
                                               }});
}

// Takes the first free numbered form of `name` in the download folder, and
// records it in the private folder when that is made already.
bool reserve_name(Transfer& transfer, const std::string& name) {
  int error = 0;
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    GChars path(g_build_filename(transfer.directory.c_str(), numbered_file_name(name, n).c_str(), nullptr));
    if (reserve(transfer, path.get(), error)) return transfer.work_directory.empty() || record_reservation(transfer);
    if (error != EEXIST) break;
  }
  transfer.problem = system_error(error);
  transfer.path = std::string(transfer.directory) + "/" + name;
  return false;
}

void complete(Transfer& transfer, WebKitDownload* download);
void ask_first(Transfer& asked, WebKitDownload* download, const std::string& name);
std::string site_of_download(WebKitDownload* download);

// Whether the window this download would ask in has a download question up.
bool question_up(const Transfer& transfer, WebKitDownload* download) {
  ShellWindow* entry = window_of(*transfer.windows, download);
  const DesktopState* state = entry ? desktop_state(entry->webview) : nullptr;
  return state && state->download_asked;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.directory = download_directory();
  if (g_mkdir_with_parents(transfer.directory.c_str(), 0755) != 0) {
    transfer.problem = system_error(errno);
    webkit_download_cancel(download);
    return TRUE;
  }
  remove_ended_downloads(transfer.directory);
  std::string name = clean_file_name(suggested ? suggested : "");
  if (transfer.asking && question_up(transfer, download)) {
    // Before any file is made for it: cancelled without a destination, the
    // engine writes nothing.
    std::fprintf(stderr, "a download from %s was refused: another waits for an answer\n",
                 site_of_download(download).c_str());
    transfer.declined = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  if (!transfer.asking && !reserve_name(transfer, name)) {
    webkit_download_cancel(download);
    return TRUE;
  }

  std::string work = download_folder_template(transfer.directory);
  if (!g_mkdtemp_full(work.data(), 0700)) {
    transfer.problem = system_error(errno);
    webkit_download_cancel(download);
    return TRUE;
  }
  transfer.work_directory = work;
  if (!transfer.asking && !record_reservation(transfer)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GChars base(transfer.asking ? g_strdup(name.c_str()) : g_path_get_basename(transfer.path.c_str()));
  GChars work_path(g_build_filename(transfer.work_directory.c_str(), base.get(), nullptr));
  transfer.work_path = work_path.get();
  webkit_download_set_destination(download, file_uri(transfer.work_path).c_str());
  if (transfer.asking) ask_first(transfer, download, name);
  return TRUE;
}

// Moves the finished file onto its reserved name. Should that name no longer
// be our empty file, the next free name is taken instead, with link(), which
// never replaces anything.
std::optional<std::string> move_into_place(Transfer& transfer, int& error) {
  if (still_ours(transfer)) {
    if (g_rename(transfer.work_path.c_str(), transfer.path.c_str()) == 0) return transfer.path;
    error = errno;
    return std::nullopt;
  }
  GChars base(g_path_get_basename(transfer.path.c_str()));
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    GChars path(g_build_filename(transfer.directory.c_str(), numbered_file_name(base.get(), n).c_str(), nullptr));
    if (link(transfer.work_path.c_str(), path.get()) == 0) {
      g_unlink(transfer.work_path.c_str());
      return std::string(path.get());
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  return std::nullopt;
}

void fail(Transfer& transfer, WebKitDownload* download, const std::string& why) {
  transfer.failed = true;
  running().erase(&transfer);
  remove_work_directory(transfer);
  if (!transfer.path.empty() && still_ours(transfer)) g_unlink(transfer.path.c_str());
  // The reason comes from the system or the engine, in their words.
  std::string text = transfer.path.empty()
                         ? i18n::sentence(_("Could not download the file: %s"), why)
                         /* Translators: a file name, then why it failed. */
                         : i18n::sentence(_("Could not download “%s”: %s"), display_name(transfer.path), why);
  notify(*transfer.windows, download, text, GTK_MESSAGE_ERROR, _("Show Folder"),
         file_uri(transfer.directory.empty() ? download_directory() : transfer.directory));
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (transfer.failed) return;
  if (transfer.declined) {
    // The reader said no: nothing to tell.
    transfer.failed = true;
    running().erase(&transfer);
    remove_work_directory(transfer);
    return;
  }
  fail(transfer, download, !transfer.problem.empty() ? transfer.problem : error ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& transfer = *static_cast<Transfer*>(data);
  if (transfer.failed) return;  // "failed" came first and said why
  if (transfer.asking) {
    transfer.finished_early = true;  // kept in the private folder until the answer
    return;
  }
  complete(transfer, download);
}

void complete(Transfer& transfer, WebKitDownload* download) {
  int error = 0;
  auto saved = move_into_place(transfer, error);
  if (!saved) {
    fail(transfer, download, system_error(error));
    return;
  }
  running().erase(&transfer);
  remove_work_directory(transfer);
  GChars folder(g_filename_display_basename(transfer.directory.c_str()));
  // Translators: a file name, then the folder it went to.
  notify(*transfer.windows, download, i18n::sentence(_("Downloaded “%s” to %s."), display_name(*saved), folder.get()),
         GTK_MESSAGE_INFO, _("Open"), file_uri(*saved));
}

// The site a download comes from, for the question: its address's host (a
// blob's creator's), else the host of the page that holds it.
std::string site_of_download(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  if (uri.starts_with("blob:")) uri.erase(0, 5);
  auto parsed = Owned<GUri, g_uri_unref>(g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (parsed && g_uri_get_host(parsed.get()) && *g_uri_get_host(parsed.get())) return g_uri_get_host(parsed.get());
  WebKitWebView* webview = webkit_download_get_web_view(download);
  const char* page = webview ? webkit_web_view_get_uri(webview) : nullptr;
  parsed = Owned<GUri, g_uri_unref>(g_uri_parse(page ? page : "", G_URI_FLAGS_NONE, nullptr));
  if (parsed && g_uri_get_host(parsed.get()) && *g_uri_get_host(parsed.get())) return g_uri_get_host(parsed.get());
  return _("an unknown site");
}

void ask_first(Transfer& asked, WebKitDownload* download, const std::string& name) {
  ShellWindow* entry = window_of(*asked.windows, download);
  if (!entry) {
    asked.declined = true;
    webkit_download_cancel(download);
    return;
  }
  if (DesktopState* state = desktop_state(entry->webview)) state->download_asked = true;
  // The window may be gone by the time of the answer.
  auto view = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(view.get(), entry->webview);
  /* Translators: a file name, then the site it comes from. */
  std::string text = i18n::sentence(_("Download “%s” from %s?"), name, site_of_download(download));
  auto held = Ref<WebKitDownload>::ref(download);
  ask_in_notice(
      *entry, Question{text, _("Download"), _("Don't Download"), [held, name, view](bool yes) {
                         auto webview =
                             Ref<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(view.get())));
                         if (DesktopState* asker = webview ? desktop_state(webview.get()) : nullptr) {
                           asker->download_asked = false;
                         }
                         auto* transfer = static_cast<Transfer*>(g_object_get_data(G_OBJECT(held.get()), kTransferKey));
                         if (!transfer || transfer->failed || !transfer->asking) return;
                         transfer->asking = false;
                         if (!yes) {
                           transfer->declined = true;
                           if (!transfer->finished_early) webkit_download_cancel(held.get());
                           // Nothing of it stays, even when the program ends now.
                           transfer->failed = true;
                           running().erase(transfer);
                           remove_work_directory(*transfer);
                           return;
                         }
                         if (!reserve_name(*transfer, name)) {
                           if (transfer->finished_early) {
                             fail(*transfer, held.get(), transfer->problem);
                           } else {
                             webkit_download_cancel(held.get());
                           }
                           return;
                         }
                         if (transfer->finished_early) complete(*transfer, held.get());
                       }});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* transfer = attach_owned(download, kTransferKey, std::make_unique<Transfer>());
  transfer->windows = static_cast<Windows*>(data);
  transfer->download = download;
  running().insert(transfer);
  // The product's own page downloads at once; anything else asks first.
  WebKitWebView* webview = webkit_download_get_web_view(download);
  const DesktopState* from = webview ? desktop_state(webview) : nullptr;
  transfer->asking = !from || !download_from_product(*from);
  // The engine must never write over a file; the name it gets is always new.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), transfer);
}

}  // namespace

void cancel_running_downloads() {
  const std::set<Transfer*> transfers = running();
  for (Transfer* transfer : transfers) {
    transfer->failed = true;  // no notice: the windows are gone
    running().erase(transfer);
    webkit_download_cancel(transfer->download);
    remove_work_directory(*transfer);
    if (!transfer->path.empty() && still_ours(*transfer)) g_unlink(transfer->path.c_str());
  }
}

std::string download_directory() {
  const char* home = g_get_home_dir();
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured) {
    GChars a(g_canonicalize_filename(configured, nullptr));
    GChars b(g_canonicalize_filename(home, nullptr));
    if (std::strcmp(a.get(), b.get()) != 0) return configured;
  }
  GChars fallback(g_build_filename(home, "Downloads", nullptr));
  return fallback.get();
}

void attach_downloads(DesktopState& state) {
  // Downloads belong to the web context, which every window shares: connect once.
  WebKitWebContext* context = webkit_web_view_get_context(state.entry->webview);
  if (g_object_get_data(G_OBJECT(context), kTransferKey)) return;
  g_object_set_data(G_OBJECT(context), kTransferKey, state.windows);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), state.windows);
  // What runs that were killed left, once the window is up.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        remove_ended_downloads(download_directory());
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace vemlo::shell
