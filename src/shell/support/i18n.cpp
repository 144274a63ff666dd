#include "shell/i18n.hpp"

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

}  // namespace vemlo::shell::i18n
