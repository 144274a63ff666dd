#pragma once
// The name screen readers hear for the program.

namespace vemlo::shell::reading {

// GTK 3 names the accessible application after g_get_prgname(), which stays
// the identifier because the window's WM_CLASS comes from it. This makes the
// accessible application answer with g_get_application_name() instead, when
// one is set. Call once, after the toolkit has started.
void name_accessible_application();

}  // namespace vemlo::shell::reading
