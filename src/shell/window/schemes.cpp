/*
 * Sorts a scheme into a route: malformed text is refused first, then a lower-cased copy is matched
 * against the known names, and whatever is left goes to Ask.
 */
#include "shell/window/schemes.hpp"

#include <string>

#include "shell/assets.hpp"

namespace vemlo::shell {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool well_formed(std::string_view scheme) {
  if (scheme.empty() || !is_letter(scheme.front())) return false;
  for (char c : scheme) {
    if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Entries must be lower case, since the comparison is exact and comes after lowering.
constexpr std::string_view kLocal[] = {
    "file",     "help", "ghelp", "man",        "info",     "trash",      "recent",
    "computer", "burn", "admin", "javascript", "resource", "filesystem", "view-source",
};

}  // namespace

SchemeRoute route_of_scheme(std::string_view text) {
  if (!well_formed(text)) return SchemeRoute::Never;
  std::string scheme(text);
  // Lowers ASCII letters only, whatever the locale: "MailTo" becomes "mailto" and takes Direct.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "http" || scheme == "https" || scheme == kAssetScheme) return SchemeRoute::Window;
  if (scheme == "about" || scheme == "data" || scheme == "blob") return SchemeRoute::Engine;
  if (scheme == "mailto" || scheme == "tel") return SchemeRoute::Direct;
  for (std::string_view local : kLocal) {
    if (scheme == local) return SchemeRoute::Never;
  }
  // A well-formed but unlisted scheme such as "ssh" ends here.
  return SchemeRoute::Ask;
}

}  // namespace vemlo::shell
