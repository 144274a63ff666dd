#include "shell/i18n.hpp"

#include <gtk/gtk.h>
#include <langinfo.h>
#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "shell/support/program_files.hpp"
#include "vemlo/build_config.hpp"

namespace vemlo::shell::i18n {
namespace {

std::string bound_dir;

}  // namespace

void init(const char* dir) {
  std::setlocale(LC_ALL, "");
  if (dir) {
    bound_dir = dir;
  } else if (auto found = program_files::beside_program(build::kLocaleFromProgram)) {
    bound_dir = std::move(*found);
  } else {
    // English, then, rather than catalogues from somewhere else: a catalogue
    // holds the format strings of the texts it translates.
    std::fprintf(stderr, "vemlo: translations not read: %s\n", found.error().message.c_str());
    bound_dir = "/dev/null";  // no directory can be below it
  }
  bindtextdomain(VEMLO_TEXT_DOMAIN, bound_dir.c_str());
  bind_textdomain_codeset(VEMLO_TEXT_DOMAIN, "UTF-8");
}

const char* locale_dir() { return bound_dir.c_str(); }

std::string digits(unsigned long long number) {
  // The C library keeps each locale's digits with its character data
  // (LC_CTYPE's outdigits, the ones printf's "I" flag writes).
  std::string out;
  for (char c : std::to_string(number)) {
    const char* digit = nl_langinfo(static_cast<nl_item>(_NL_CTYPE_OUTDIGIT0_MB + (c - '0')));
    out += digit && *digit ? digit : std::string(1, c);
  }
  return out;
}

std::string isolate(std::string_view inserted) {
  std::string out = "\u2068";
  out += inserted;
  out += "\u2069";
  return out;
}

std::string in_reading_direction(std::string_view text) {
  std::string out = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "\u200F" : "\u200E";
  out += text;
  return out;
}

}  // namespace vemlo::shell::i18n
