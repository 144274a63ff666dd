#pragma once
// The shell's own words in the reader's language, the GNOME way: English in
// the source, marked with _(), looked up in the program's gettext catalogue.
//
//   _("Cancel")     translated now
//   N_("Cancel")    marked only, translated later with _(variable)
//   C_("menu", "Back")  with a context, for words that need one
//
// Texts that pages or scripts may match (command errors) and start-up
// messages on standard error are not marked: they stay English.
#include <glib.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

// The domain is the build's (CMake passes VEMLO_TEXT_DOMAIN); g_dgettext names
// it at every call, so no process-wide textdomain() is needed.
#ifndef VEMLO_TEXT_DOMAIN
#error "VEMLO_TEXT_DOMAIN must name the program's gettext domain"
#endif

#define _(text) g_dgettext(VEMLO_TEXT_DOMAIN, text)
#define N_(text) text
#define C_(context, text) g_dpgettext2(VEMLO_TEXT_DOMAIN, context, text)

namespace vemlo::shell::i18n {

// Takes the language from the environment (setlocale) and binds the catalogue
// directory, UTF-8 out. `locale_dir` null: the catalogues beside the program
// (build::kLocaleFromProgram from its directory) when no other user can
// change them; none otherwise. Call once, first thing in main, before the
// toolkit starts.
void init(const char* locale_dir = nullptr);

// The directory init() bound.
const char* locale_dir();

// `number` in the digits of the reader's locale (LC_CTYPE): ۴۴ under fa_IR,
// 44 under en_US or C.
std::string digits(unsigned long long number);

// ---- mixed directions ----------------------------------------------------------
// A sentence of the reader's language that carries a file name, an address or
// a host must read in the language's order whatever that part is written in:
// «qanun.txt» در Downloads ذخیره شد. starts with a Latin letter, and would
// otherwise be laid out left to right, its full stop at the wrong end.

// `inserted` between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
// ISOLATE (Unicode's bidirectional algorithm, UAX #9): it keeps its own
// direction and leaves the sentence's alone.
std::string isolate(std::string_view inserted);

// `text` starting with the mark of the reader's base direction (U+200F
// RIGHT-TO-LEFT MARK or U+200E LEFT-TO-RIGHT MARK, from the toolkit's
// direction for the locale), so that whoever lays it out (a label, a screen
// reader) takes that direction rather than the first letter's.
std::string in_reading_direction(std::string_view text);

// `translated` (a printf format of %s and %n$s only) with each part isolated,
// in the reader's base direction:
//   sentence(_("Downloaded “%s” to %s."), name, folder)
template <typename... Parts>
std::string sentence(const char* translated, const Parts&... parts) {
  const std::array<std::string, sizeof...(Parts)> isolated{isolate(std::string_view(parts))...};
  auto fill = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return g_strdup_printf(translated, isolated[I].c_str()...);
  };
  gchar* text = fill(std::index_sequence_for<Parts...>{});
  std::string out = in_reading_direction(text ? text : "");
  g_free(text);
  return out;
}

}  // namespace vemlo::shell::i18n
