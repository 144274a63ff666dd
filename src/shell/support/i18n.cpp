#include "shell/i18n.hpp"

#include <libintl.h>

#include <clocale>
#include <string>

#include "shell/support/gobject.hpp"

namespace vemlo::shell::i18n {
namespace {

std::string bound_dir;

// <prefix>/bin/program -> <prefix>/share/locale, so the build tree
// (build/src/program, build/share/locale) and any install prefix both find
// their own catalogues without a setting.
std::string beside_program() {
  GErrorPtr error;
  GChars exe(g_file_read_link("/proc/self/exe", error.out()));
  if (!exe) return {};
  GChars bin(g_path_get_dirname(exe.get()));
  GChars prefix(g_path_get_dirname(bin.get()));
  GChars dir(g_build_filename(prefix.get(), "share", "locale", nullptr));
  if (!g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) return {};
  return dir.get();
}

}  // namespace

void init(const char* dir) {
  std::setlocale(LC_ALL, "");
  if (dir) {
    bound_dir = dir;
  } else {
    bound_dir = beside_program();
    if (bound_dir.empty()) bound_dir = VEMLO_INSTALL_LOCALE_DIR;
  }
  bindtextdomain(VEMLO_TEXT_DOMAIN, bound_dir.c_str());
  bind_textdomain_codeset(VEMLO_TEXT_DOMAIN, "UTF-8");
}

const char* locale_dir() { return bound_dir.c_str(); }

}  // namespace vemlo::shell::i18n
