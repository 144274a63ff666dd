#pragma once
// Spell-check for what the reader types: the reader's own languages, then
// Persian and US English, each only where a dictionary is installed.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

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

// Calls enable_spell_checking(context) once, when a field that asks for spell
// checking first takes the focus in `webview` (or in any other view passed
// here with the same context). Loading the dictionaries takes the UI thread
// about 150 ms and holds some 30 MiB, which a reader who never types would
// pay for at every start. Without an input method context to tell focus by,
// it is done at once.
void enable_spell_checking_on_first_edit(WebKitWebContext* context, WebKitWebView* webview);

}  // namespace vemlo::shell::reading
