#pragma once
// Spell-check for what the reader types: the reader's own languages, then
// Persian and US English, each only where a dictionary is installed.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace vemlo::shell::reading {

// Dictionary tags to try, best first and without repeats: each locale name
// ("fa_IR.UTF-8", "en_GB@euro", as g_get_language_names() gives them) as
// language_TERRITORY and as language, then "fa" and "en_US". "C" and "POSIX"
// name no language.
std::vector<std::string> spelling_candidates(std::span<const std::string_view> locale_names);

// The candidates `installed` says yes to.
std::vector<std::string> installed_spelling_languages(std::span<const std::string_view> locale_names,
                                                      const std::function<bool(const std::string&)>& installed);

// Turns spell checking on in `context` with the installed dictionaries of the
// reader's languages; with none installed it stays off. Never fails.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace vemlo::shell::reading
