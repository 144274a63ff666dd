#pragma once
// The shell's own user-visible words. T_() marks a text and translates it;
// TN_() only marks one, for tables, and gettext_or_self() translates it later.
#define T_(text) (text)
#define TN_(text) (text)

namespace vemlo::shell {
inline const char* gettext_or_self(const char* text) { return text; }
}  // namespace vemlo::shell
