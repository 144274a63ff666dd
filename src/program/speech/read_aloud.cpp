/*
 * Speaks a selection as a chain of client processes, one per piece of text. read() replaces the
 * current reading and starts the first piece; when the main loop reports that a run has ended,
 * on_spoken() calls speak_next() for the following one. The single current reading owns the text,
 * the process and the cancellable, and all of it belongs to the main thread. The speech module's
 * cancel count ties the two together: once it differs from the value stored at the start, the
 * chain ends.
 */
#include "program/speech/read_aloud.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "program/speech/speech.hpp"
#include "shell/i18n.hpp"
#include "text/utf8.hpp"

namespace vemlo::read_aloud {

namespace {

// The two escapes are the Arabic question mark and the Arabic full stop. No context is looked at,
// so the point in "3.14" counts as an end too.
bool sentence_end(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u061F' || c == U'\u06D4' || c == U'\n';
}

}  // namespace

// The results are views into the caller's text, which must outlive them. With a limit of 10, "One.
// Two three" (14 bytes) is cut at 4, after the full stop, although a space would allow 9; the
// remaining " Two three" is exactly 10 bytes and goes out whole.
std::vector<std::string_view> utterances(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > limit) {
      std::size_t sentence = 0, space = 0, whole = 0;
      for (std::size_t i = 0; i < text.size();) {
        const utf8::Decoded c = utf8::decode(text, i);
        const std::size_t next = i + c.length;
        // A character that would cross the limit is not taken, so a multi-byte sequence is not
        // split.
        if (next > limit) break;
        whole = next;
        if (sentence_end(c.code_point)) sentence = next;
        if (speech::is_white_space(c.code_point)) space = next;
        i = next;
      }
      cut = sentence ? sentence : space ? space : whole ? whole : limit;
    }
    std::string_view piece = text.substr(0, cut);
    if (!speech::is_blank(piece)) out.push_back(piece);
    text.remove_prefix(cut);
  }
  return out;
}

std::string language_of(std::string_view text, std::string_view page_lang) {
  std::size_t arabic = 0, other = 0;
  // Counting stops at the first invalid or truncated sequence, and the letters before it still
  // decide. Digits and punctuation count for neither side.
  for (const gchar* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char_validated(p, static_cast<gssize>(text.data() + text.size() - p));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    if (!g_unichar_isalpha(c)) continue;
    ++(g_unichar_get_script(c) == G_UNICODE_SCRIPT_ARABIC ? arabic : other);
  }
  // A tie goes to "fa": two Arabic letters and two Latin ones are enough. Text without letters
  // falls through to the page's language, where "en-US" gives "en" and "e1" gives nothing.
  if (arabic > 0 && arabic >= other) return "fa";
  const std::string_view prefix = speech::language_prefix(page_lang);
  const bool letters = !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return letters ? std::string(prefix) : std::string();
}

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, Unref>;

// The reading under way: what is left to say, and the run saying a piece.
struct Reading {
  std::string text;
  // Assign text first and leave it unchanged afterwards, or these views dangle.
  std::vector<std::string_view> pieces;  // into text
  std::size_t next = 0;
  std::string lang;
  unsigned cancels = 0;  // speech::cancel_count() when it started
  Object<GSubprocess> run;
  Object<GCancellable> cancellable;
};
std::unique_ptr<Reading> current;  // main thread only

void speak_next();

void on_spoken(GObject* run, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  g_autoptr(GError) error = nullptr;
  // Cancelled: the reading is over and `reading` may be gone.
  if (!g_subprocess_wait_finish(G_SUBPROCESS(run), result, &error)) return;
  // Only the address is compared, so nothing is read through the pointer before it is known to be
  // the live reading. The client's exit status is not examined: a run that failed still leads to
  // the next piece.
  if (reading != current.get()) return;
  speak_next();
}

// Needs a current reading. Resetting it destroys what the reference below names, so those branches
// return at once.
void speak_next() {
  Reading& reading = *current;
  // Speech of a page, or a stop, cancelled this reading's utterances.
  if (speech::cancel_count() != reading.cancels || reading.next >= reading.pieces.size()) {
    current.reset();
    return;
  }
  std::vector<std::string> args{"spd-say", "-w"};
  for (std::string& arg :
       speech::speak_arguments(speech::kDefaultRate, reading.lang.empty() ? std::nullopt : std::optional(reading.lang),
                               reading.pieces[reading.next++]))
    args.push_back(std::move(arg));
  // Takes pointers into the strings of args, which must therefore be complete by now: growing that
  // vector could move them.
  std::vector<const gchar*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  Object<GSubprocess> run(g_subprocess_newv(
      argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
      &error));
  if (!run) {
    g_printerr("read aloud: %s\n", error ? error->message : "spd-say did not start");
    current.reset();
    return;
  }
  // The callback comes later from the main loop, not from within this call, so run can still be
  // stored afterwards. The raw pointer is valid as long as current keeps this reading.
  g_subprocess_wait_async(run.get(), reading.cancellable.get(), on_spoken, &reading);
  reading.run = std::move(run);
}

void end_reading() {
  if (!current) return;
  // Cancel before the reset: the pending wait then finishes with an error, and on_spoken() returns
  // without touching the freed reading. Killing the client is separate from silencing the service,
  // which both callers do through tts_stop().
  g_cancellable_cancel(current->cancellable.get());
  if (current->run) g_subprocess_force_exit(current->run.get());
  current.reset();
}

}  // namespace

void read(const std::string& text, const std::string& page_lang) {
  // Nothing to say (a selection out of the shell's reach reads as empty):
  // what is being said goes on.
  if (speech::is_blank(text)) return;
  end_reading();
  speech::tts_stop();  // what the page or an earlier reading says
  auto reading = std::make_unique<Reading>();
  reading->text = text;
  reading->pieces = utterances(reading->text);
  reading->lang = language_of(reading->text, page_lang);
  // Taken after tts_stop(), which may raise the count itself. If it goes from 4 to 5 there, a
  // value stored earlier would be 4, and speak_next() would end the reading before its first word.
  reading->cancels = speech::cancel_count();
  reading->cancellable.reset(g_cancellable_new());
  current = std::move(reading);
  speak_next();
}

// Turns false as soon as other speech cancels this one, even while current still waits for its
// last run to end.
bool reading() { return current && speech::cancel_count() == current->cancels; }

void stop() {
  end_reading();
  speech::tts_stop();
}

shell::ContextMenuHook context_menu_hook() {
  return [](const shell::ContextMenuRequest& request) {
    std::vector<shell::ContextMenuItem> items;
    // Looked up for every menu, so a client installed or removed while the program runs is
    // noticed.
    g_autofree gchar* client = g_find_program_in_path("spd-say");
    if (!client) return items;
    if (request.has_selection) {
      items.push_back(
          {_("Read aloud"), [](const shell::PageSelection& selection) { read(selection.text, selection.lang); }, true});
    }
    if (reading()) items.push_back({_("Stop reading"), [](const shell::PageSelection&) { stop(); }, false});
    return items;
  };
}

}  // namespace vemlo::read_aloud
