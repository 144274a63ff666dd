#pragma once
// Where an address goes, by its scheme. Pure: no engine, no desktop here.
#include <string_view>

namespace vemlo::shell {

enum class SchemeRoute {
  Window,  // http, https and the shell's own asset scheme: shown in the window
  Engine,  // about:, data:, blob:: the engine's own documents, which never leave it
  Direct,  // mailto:, tel:: to the desktop's handler on the user's click
  Ask,     // any other scheme: to the desktop's handler once the user agrees
  Never,   // never handed over (see route_of_scheme)
};

// The rule: an address leaves the window only when it names someone or
// something elsewhere. A scheme that names documents, files or programs on
// this computer (file:, help:, ghelp:, man:, info:, the desktop's own places
// trash:, recent:, computer:, burn:, admin:), or that runs code or reads the
// engine's insides (javascript:, resource:, filesystem:, view-source:), is
// never handed over, and neither is text that isn't a scheme (RFC 3986:
// a letter, then letters, digits, "+", "-" or "."). Case doesn't matter.
SchemeRoute route_of_scheme(std::string_view scheme);

}  // namespace vemlo::shell
