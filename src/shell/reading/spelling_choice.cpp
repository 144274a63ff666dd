// The pure half of spelling.hpp.
#include <algorithm>

#include "shell/reading/spelling.hpp"

namespace vemlo::shell::reading {
namespace {

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// With the single locale name "en_GB.UTF-8" the result is en_GB, en, fa, en_US. The two fallbacks
// go last, so a locale that already named one of them keeps its better place.
std::vector<std::string> spelling_candidates(std::span<const std::string_view> locale_names) {
  std::vector<std::string> tags;
  auto add = [&](std::string tag) {
    // An empty tag comes from a name such as ".UTF-8", where nothing stands before the codeset.
    if (tag.empty() || !std::ranges::all_of(tag, is_tag_char)) return;
    if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(std::move(tag));
  };
  for (std::string_view name : locale_names) {
    // language[_TERRITORY][.codeset][@modifier]
    std::string_view tag = name.substr(0, name.find_first_of(".@"));
    if (tag == "C" || tag == "POSIX") continue;
    add(std::string(tag));
    // Without a '_' the find gives npos, so this is the whole tag again and the repeat check in
    // add drops it.
    add(std::string(tag.substr(0, tag.find('_'))));
  }
  add("fa");
  add("en_US");
  return tags;
}

std::vector<std::string> installed_spelling_languages(std::span<const std::string_view> locale_names,
                                                      const std::function<bool(const std::string&)>& installed) {
  std::vector<std::string> found;
  for (std::string& tag : spelling_candidates(locale_names)) {
    // A bare language after one of its territories' dictionaries (fa after
    // fa_IR) would only check the same words twice.
    bool covered = tag.find('_') == std::string::npos &&
                   std::ranges::any_of(found, [&](const std::string& have) { return have.starts_with(tag + "_"); });
    // A covered tag is never asked about. If fa_IR was refused it isn't in found, so fa still gets
    // its turn.
    if (!covered && installed(tag)) found.push_back(std::move(tag));
  }
  return found;
}

}  // namespace vemlo::shell::reading
