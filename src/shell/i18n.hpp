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

}  // namespace vemlo::shell::i18n
